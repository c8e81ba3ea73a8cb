. "$(dirname "${BASH_SOURCE[0]}")/../fixture_bad_inputs/common.sh"
# Every input ends without a line feed.
for f in fusions.txt genes.gtf reads.sam chroms/chr1.fa chroms/chr2.fa; do truncate -s -1 "$f"; done
