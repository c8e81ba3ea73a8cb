. "$(dirname "${BASH_SOURCE[0]}")/../fixture_bad_inputs/common.sh"
rm chroms/chr1.fa; mkdir chroms/chr1.fa
