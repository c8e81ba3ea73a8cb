#!/usr/bin/env bash
# Times chimforge's SAM step on one data set given as SAM, gzip SAM, bgzip SAM,
# BAM and CRAM, beside `samtools view` reading the same file and writing SAM text (to
# /dev/null), and checks the output SAM of every form.
#
#   bench/input_formats.sh [-n RUNS] [-b BUILD_DIR] [-o OUT_DIR] DATA_DIR
#
# DATA_DIR is a data set of gen_data. Made once in OUT_DIR: reads.std.sam (the
# SAM without the one-line fusion lines, which BAM cannot hold), its gzip,
# bgzip, BAM and CRAM forms, and genome.fa (the chromosomes, with any reference the
# SAM header names but no chromosome file holds added as N, which CRAM
# needs). The whole-genome FASTA decodes the CRAM; the other runs use the
# chromosome folder. Prints per form the median SAM-step seconds, samtools'
# seconds, their ratio and the ratio to the SAM step on the plain SAM, then
# checks the outputs (see the end). bgzip comes from the Debian package tabix.
set -euo pipefail
runs=3 build=build out=/tmp/chimforge-formats
while getopts "n:b:o:" opt; do
  case $opt in
    n) runs=$OPTARG ;;
    b) build=$OPTARG ;;
    o) out=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ $# -eq 1 ] || { echo "usage: $0 [-n RUNS] [-b BUILD_DIR] [-o OUT_DIR] DATA_DIR" >&2; exit 2; }
data=$(cd "$1" && pwd)
exe=$build/src/chimforge/chimforge
steptime=$build/bench/steptime
for f in "$exe" "$steptime"; do
  [ -x "$f" ] || { echo "$0: $f missing (configure with -DCHIMFORGE_BENCH=ON and build)" >&2; exit 2; }
done
command -v samtools >/dev/null || { echo "$0: samtools is needed" >&2; exit 2; }
command -v bgzip >/dev/null || { echo "$0: bgzip is needed (Debian package tabix)" >&2; exit 2; }
mkdir -p "$out"
exe=$(cd "$(dirname "$exe")" && pwd)/$(basename "$exe")
steptime=$(cd "$(dirname "$steptime")" && pwd)/$(basename "$steptime")
cd "$out"

if [ ! -s reads.cram ]; then
  echo "$0: writing the input forms in $out" >&2
  awk -F'\t' '$3 != "+" && $3 != "-"' "$data/reads.sam" > reads.std.sam
  gzip -c reads.std.sam > reads.sam.gz
  bgzip -c reads.std.sam > reads.sam.bgz
  samtools view -b -o reads.bam reads.std.sam
  cat "$data"/chroms/*.fa > genome.fa
  samtools faidx genome.fa
  grep '^@SQ' reads.std.sam | sed 's/.*SN:\([^\t]*\).*LN:\([0-9]*\).*/\1 \2/' | while read -r name len; do
    grep -q "^$name	" genome.fa.fai || awk -v n="$name" -v l="$len" \
      'BEGIN { print ">" n; for (i = 0; i < l; i += 60) { s = ""; for (j = i; j < i + 60 && j < l; j++) s = s "N"; print s } }' >> genome.fa
  done
  rm -f genome.fa.fai && samtools faidx genome.fa
  samtools view -C -T genome.fa -o reads.cram reads.std.sam
fi

now() { date +%s.%N; }
median() { sort -g | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }

printf 'form\tsam_step_s\tsamtools_view_s\tsam_step_over_samtools\tsam_step_over_sam_form\n'
for form in reads.std.sam reads.sam.gz reads.sam.bgz reads.bam reads.cram; do
  chromdir=$data/chroms ref=()
  if [ "$form" = reads.cram ]; then chromdir=$out/genome.fa ref=(-T "$out/genome.fa"); fi
  : > step.times; : > samtools.times
  for ((r = 1; r <= runs; r++)); do
    "$steptime" -- "$exe" "$data/fusions.txt" 100 "$form" "out.$form.sam" "$data/genes.gtf" fg.gtf "$chromdir" fg.fa \
      profile.txt 2> steps.tsv > /dev/null
    awk -F'\t' '$1 == "step" && $2 == "extract_and_convert_sam" { print $3 }' steps.tsv >> step.times
    t0=$(now); samtools view "${ref[@]}" -o /dev/null "$form"; t1=$(now)
    echo "$t1 - $t0" | bc -l >> samtools.times
  done
  s=$(median < step.times) v=$(median < samtools.times)
  [ "$form" = reads.std.sam ] && sam_form=$s
  printf '%s\t%.2f\t%.2f\t%.2f\t%.2f\n' "$form" "$s" "$v" "$(echo "$s / $v" | bc -l)" "$(echo "$s / $sam_form" | bc -l)"
done
# The gzip SAM gives the output of the SAM. A BAM or CRAM gives the output of
# the SAM text samtools view makes of it (BAM writes a mate reference equal
# to the record's own as "=", CRAM moves MD and NM to the end of the line).
status=0
cmp -s out.reads.std.sam.sam out.reads.sam.gz.sam || { echo "$0: the gzip SAM gives another output" >&2; status=1; }
cmp -s out.reads.std.sam.sam out.reads.sam.bgz.sam || { echo "$0: the bgzip SAM gives another output" >&2; status=1; }
for form in reads.bam reads.cram; do
  chromdir=$data/chroms ref=()
  if [ "$form" = reads.cram ]; then chromdir=$out/genome.fa ref=(-T "$out/genome.fa"); fi
  samtools view -h "${ref[@]}" -o "$form.view.sam" "$form"
  "$exe" "$data/fusions.txt" 100 "$form.view.sam" "out.$form.view.sam" "$data/genes.gtf" fg.gtf "$chromdir" fg.fa \
    profile.txt > /dev/null 2>&1
  cmp -s "out.$form.sam" "out.$form.view.sam" || { echo "$0: $form gives another output than its samtools view" >&2; status=1; }
  rm -f "$form.view.sam" "out.$form.view.sam"
done
exit $status
