# Inputs: the example dataset of examples/, copied (not kept twice in git).
ex=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../../../examples" && pwd)
cp -r "$ex/annotation.gtf" "$ex/reads.sam" "$ex/chroms" .
