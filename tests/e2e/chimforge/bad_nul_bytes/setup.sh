. "$(dirname "${BASH_SOURCE[0]}")/../fixture_bad_inputs/common.sh"
# A NUL byte inside one line of every input.
perl -pi -e "s/GD,/G\0D,/ if \$. == 2" fusions.txt
perl -pi -e "s/exon/ex\0on/ if \$. == 5" genes.gtf
perl -pi -e "s/\t60\t/\t6\x000\t/ if \$. == 2" reads.sam
perl -pi -e "s/^(.{20})/\$1\0/ if \$. == 3" chroms/chr1.fa
