. "$(dirname "${BASH_SOURCE[0]}")/../fixture_bad_inputs/common.sh"

