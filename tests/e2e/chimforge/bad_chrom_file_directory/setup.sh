. "$(dirname "${BASH_SOURCE[0]}")/../fixture_bad_inputs/common.sh"
# chr1.fa is a directory: every fusion gene has a part on chr1, none can be
# written, and the run ends with status 1 after naming chroms/chr1.fa.
rm chroms/chr1.fa; mkdir chroms/chr1.fa
