. "$(dirname "${BASH_SOURCE[0]}")/../fixture_bad_inputs/common.sh"
# Two more lines for GA--GB, which line 1 builds with +-: line 4 with ++ is
# skipped (its fusion point would be given in the other orientation), line 5
# with +- shares GA~GB. Every output but the profile's GA~GB block is that of
# the three lines alone.
printf 'F4\tgenic\tGA--GB\tGA,\tGB,\tchr1-chr2\t150\t401\t3\t1\t++\n' >> fusions.txt
printf 'F5\tgenic\tGA--GB\tGA,\tGB,\tchr1-chr2\t150\t401\t3\t1\t+-\n' >> fusions.txt
