. "$(dirname "${BASH_SOURCE[0]}")/../fixture_bad_inputs/common.sh"
# Every input has Windows line ends.
for f in fusions.txt genes.gtf reads.sam chroms/chr1.fa chroms/chr2.fa; do sed -i "s/\$/\r/" "$f"; done
