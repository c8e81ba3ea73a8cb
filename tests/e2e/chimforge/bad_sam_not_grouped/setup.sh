. "$(dirname "${BASH_SOURCE[0]}")/../fixture_bad_inputs/common.sh"
# The mates of two pairs interleaved: p01/1 p02/1 p01/2 p02/2.
{ grep "^p01/1" reads.sam; grep "^p02/1" reads.sam; grep "^p01/2" reads.sam; grep "^p02/2" reads.sam; grep -v "^p0[12]/" reads.sam; } > tmp && mv tmp reads.sam
