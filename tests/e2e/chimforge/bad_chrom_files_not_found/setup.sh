. "$(dirname "${BASH_SOURCE[0]}")/../fixture_bad_inputs/common.sh"
# Every chromosome file is named NAME.fasta: no fusion gene can be written,
# and the run ends with status 1 after the sequence step, naming the files
# that were not found.
mv chroms/chr1.fa chroms/chr1.fasta
mv chroms/chr2.fa chroms/chr2.fasta
