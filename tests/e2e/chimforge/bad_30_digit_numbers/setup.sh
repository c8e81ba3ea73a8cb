. "$(dirname "${BASH_SOURCE[0]}")/../fixture_bad_inputs/common.sh"
# Numbers of 30 digits where positions stand: a fusion breakpoint, an
# exon end and a read position.
n=123456789012345678901234567890
sed -i "s/\t651\t3\t/\t$n\t3\t/" fusions.txt
sed -i "s/\t651\t700\t/\t651\t$n\t/" genes.gtf
sed -i "s/^p05\/1\t99\tchr1\t105\t/p05\/1\t99\tchr1\t$n\t/" reads.sam
