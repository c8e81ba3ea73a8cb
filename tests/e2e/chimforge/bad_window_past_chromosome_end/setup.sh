. "$(dirname "${BASH_SOURCE[0]}")/../fixture_bad_inputs/common.sh"
# An extension of 1000000 on chromosomes of 1000 bases: every window runs
# past its chromosome's end, no fusion gene is written and no read is lifted.
# The files were all read, so the run ends with status 0.
