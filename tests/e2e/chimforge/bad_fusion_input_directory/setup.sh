. "$(dirname "${BASH_SOURCE[0]}")/../fixture_bad_inputs/common.sh"
rm fusions.txt; mkdir fusions.txt
