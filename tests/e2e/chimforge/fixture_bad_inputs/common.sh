# Sourced by the setup.sh of a bad_* case: copies the shared inputs into the
# working directory and sets FIXTURE to their folder.
FIXTURE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cp -a "$FIXTURE/fusions.txt" "$FIXTURE/genes.gtf" "$FIXTURE/reads.sam" "$FIXTURE/chroms" .
