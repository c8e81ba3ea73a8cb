. "$(dirname "${BASH_SOURCE[0]}")/../fixture_bad_inputs/common.sh"
rm -r chroms; echo ">chr1" > chroms
