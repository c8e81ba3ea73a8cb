#!/usr/bin/env bash
# Checks the converted SAM of the example run with samtools:
#  - `samtools view` reads every record without a message;
#  - `samtools calmd` against the fusion gene sequences (their names given
#    the "chr" prefix of the SAM reference names) recomputes, for every
#    converted alignment, the NM that its input alignment carried. The
#    example's reads take every aligned base from the genome, so a record
#    placed at a wrong position, or turned wrongly onto a '-' part, fails.
#    (The example's fusion reads hold no deletions, which their joined CIGAR
#    would write as introns, so their NM is checked as well.)
# Usage: samtools_check.sh BUILD_DIR SOURCE_DIR; exit 125 when samtools is
# not installed.
set -eu
. "$(dirname "$0")/lib/prelude.sh" "$@"
if ! command -v samtools >/dev/null 2>&1; then
  echo "samtools is not installed; skipped"
  exit 125
fi
enter_work_dir samtools_check

if ! bash "$src/examples/run.sh" "$build/src/chimforge/chimforge" "$work/out" > run.log 2>&1; then
  echo "FAIL: the example run failed"; cat run.log; exit 1
fi
sam=out/fusion_genes.sam
records=$(grep -vc '^@' "$sam" || true)
if [ "$records" -lt 1000 ]; then echo "FAIL: only $records converted records"; exit 1; fi

# Every kind of alignment the conversion turns must be present, so that the
# checks below cover it: soft clips, deletions, insertions, and fusion reads
# joined into one alignment across the fusion point.
for pattern in '[0-9]S' '[0-9]D' '[0-9]I'; do
  n=$(grep -v '^@' "$sam" | cut -f6 | grep -c "$pattern" || true)
  if [ "$n" -lt 5 ]; then echo "FAIL: only $n converted CIGARs match $pattern"; exit 1; fi
done

samtools view "$sam" > view.sam 2> view.err || { echo "FAIL: samtools view failed"; cat view.err; exit 1; }
if [ -s view.err ]; then echo "FAIL: samtools view complained:"; head -20 view.err; exit 1; fi
if [ "$(wc -l < view.sam)" -ne "$records" ]; then echo "FAIL: samtools view read $(wc -l < view.sam) of $records records"; exit 1; fi

sed 's/^>/>chr/' out/fusion_genes.fa > ref.fa
samtools faidx ref.fa
samtools calmd "$sam" ref.fa > calmd.sam 2> calmd.err || { echo "FAIL: samtools calmd failed"; cat calmd.err; exit 1; }
nm() { awk -F'\t' '!/^@/ { v = "none"; for (i = 12; i <= NF; i++) if ($i ~ /^NM:i:/) v = substr($i, 6); print $1 "\t" v }' "$1"; }
nm "$sam" > nm.before
nm calmd.sam > nm.after
if [ "$(wc -l < nm.after)" -ne "$records" ]; then echo "FAIL: calmd wrote $(wc -l < nm.after) of $records records"; exit 1; fi
if ! paste nm.before nm.after | awk -F'\t' '$1 != $3 || $2 != $4 { bad++; if (bad <= 20) print "NM differs: " $0 } END { exit bad > 0 }'; then
  echo "FAIL: calmd recomputes a different NM"; exit 1
fi
echo "ok: $records converted records read by samtools view; calmd recomputes the NM of each"
