. "$(dirname "${BASH_SOURCE[0]}")/../fixture_bad_inputs/common.sh"
# chr1.fa: lower-case bases and IUPAC letters in the windows of a '+' part
# (lines 4 and 5) and of a '-' part (line 10), and a second header line,
# which is read as sequence like any line after the first.
sed -i "4s/.*/\L&/" chroms/chr1.fa
sed -i "5s/^.\{12\}/RYKMSWBDHVNu/" chroms/chr1.fa
sed -i "10s/^.\{24\}/acgtnRYKMSWBDHVNuryk-.*X/" chroms/chr1.fa
sed -i "3i >chr1 second header" chroms/chr1.fa
