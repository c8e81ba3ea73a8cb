. "$(dirname "${BASH_SOURCE[0]}")/../fixture_bad_inputs/common.sh"
# Negative numbers where unsigned positions stand: a fusion breakpoint, an
# exon start and a read position.
sed -i "s/\t551\t101\t/\t-551\t101\t/" fusions.txt
sed -i "s/\t751\t800\t/\t-751\t800\t/" genes.gtf
sed -i "s/^p07\/1\t65\tchr1\t781\t/p07\/1\t65\tchr1\t-781\t/" reads.sam
