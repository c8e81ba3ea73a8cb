. "$(dirname "${BASH_SOURCE[0]}")/../fixture_bad_inputs/common.sh"
rm genes.gtf; mkdir genes.gtf
