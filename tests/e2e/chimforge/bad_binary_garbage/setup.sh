. "$(dirname "${BASH_SOURCE[0]}")/../fixture_bad_inputs/common.sh"
# 2 KB of random bytes after the first line of every input.
for f in fusions.txt genes.gtf reads.sam chroms/chr1.fa chroms/chr2.fa; do
  { head -n 1 "$f"; cat "$FIXTURE/garbage.bin"; echo; tail -n +2 "$f"; } > tmp && mv tmp "$f"
done
