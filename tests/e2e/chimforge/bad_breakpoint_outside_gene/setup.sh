. "$(dirname "${BASH_SOURCE[0]}")/../fixture_bad_inputs/common.sh"
# Line 4's donor breakpoint for GA (chr1 91..260 widened) lies at 20500000,
# line 5's acceptor breakpoint for GC (chr2 541..710) at 540: both are skipped
# with a line naming them. Line 6, an intergenic acceptor end past the last
# gene of chr2, is attached to that gene as usual.
printf 'F4\tgenic\tGA--GB\tGA,\tGB,\tchr1-chr2\t20500000\t450\t3\t1\t+-\n' >> fusions.txt
printf 'F5\tgenic\tGE--GC\tGE,\tGC,\tchr1-chr2\t800\t540\t3\t1\t++\n' >> fusions.txt
printf 'F6\tintergenic\tGE,\t-,\tchr1-chr2\t800\t900\t3\t1\t++\n' >> fusions.txt
