. "$(dirname "${BASH_SOURCE[0]}")/../fixture_bad_inputs/common.sh"
# chr2's file is named chr2.fasta: GA~GB and GE~GC, which have a part on chr2,
# get no sequence and nothing after it (no annotation or profile lines, no
# @SQ line, no reads); GD~GA, on chr1 alone, is written as usual.
mv chroms/chr2.fa chroms/chr2.fasta
