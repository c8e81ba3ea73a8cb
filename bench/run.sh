#!/usr/bin/env bash
# Runs chimforge on a data set written by gen_data and times it beside
# wc -l (the I/O floor), samtools view (a standard SAM reader and writer) and
# gffread (a GTF parser), on the same files, in the same round. The SAM step
# runs twice a round: with its output to a file, as users run it, and to
# /dev/null, like `samtools view -o /dev/null`; samtools also writes its SAM
# to a file once a round, so that each side is compared like for like.
#
#   bench/run.sh [-n RUNS] [-b BUILD_DIR] [-o OUT_DIR] [-x CHIMFORGE] [-e EXTEND] [-c] [-d] DATA_DIR
#
#   -n  rounds (default 3); the summary gives min, median and max over them
#   -b  build directory configured with -DCHIMFORGE_BENCH=ON (default build)
#   -o  where outputs and figures go (default /tmp/chimforge-bench)
#   -x  the chimforge binary (default BUILD_DIR/src/chimforge/chimforge)
#   -e  extension length (default 100, as gen_data assumes)
#   -c  write sha256 checksums of every output of the first round to
#       OUT_DIR/checksums.txt (standard output and error included)
#   -d  (as root) before each round, write back and drop the page cache and
#       read the inputs once: every round then starts with its inputs cached
#       and the rest of memory free. Without it, a machine whose memory is
#       full of cached files makes the kernel reclaim pages for every page
#       of output written, and the SAM step's time varies by half.
#
# samtools cannot read the one-line two-ended fusion lines, so it reads a
# copy of the SAM file without them (DATA_DIR/reads.std.sam, made once; it
# has about 2.5% fewer lines, which favours samtools).
set -euo pipefail

runs=3 build=build out=/tmp/chimforge-bench exe= extend=100 checksums=0 drop=0
while getopts "n:b:o:x:e:cd" opt; do
  case $opt in
    n) runs=$OPTARG ;;
    b) build=$OPTARG ;;
    o) out=$OPTARG ;;
    x) exe=$OPTARG ;;
    e) extend=$OPTARG ;;
    c) checksums=1 ;;
    d) drop=1 ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ $# -eq 1 ] || { echo "usage: $0 [-n RUNS] [-b BUILD_DIR] [-o OUT_DIR] [-x CHIMFORGE] [-e EXTEND] [-c] [-d] DATA_DIR" >&2; exit 2; }
data=$1
exe=${exe:-$build/src/chimforge/chimforge}
steptime=$build/bench/steptime
for f in "$exe" "$steptime"; do
  [ -x "$f" ] || { echo "$0: $f missing (configure with -DCHIMFORGE_BENCH=ON and build)" >&2; exit 2; }
done
for f in fusions.txt genes.gtf reads.sam chroms; do
  [ -e "$data/$f" ] || { echo "$0: $data/$f missing (write it with gen_data --what dataset)" >&2; exit 2; }
done

missing=()
command -v samtools >/dev/null || missing+=(samtools)
command -v gffread >/dev/null || missing+=(gffread)
[ -x /usr/bin/time ] || missing+=(time)
if [ ${#missing[@]} -gt 0 ]; then
  echo "$0: installing ${missing[*]}" >&2
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
fi

if [ ! -e "$data/reads.std.sam" ] || [ "$data/reads.sam" -nt "$data/reads.std.sam" ]; then
  echo "$0: writing $data/reads.std.sam" >&2
  awk -F'\t' '$3 != "+" && $3 != "-"' "$data/reads.sam" > "$data/reads.std.sam"
fi

mkdir -p "$out"
now() { date +%s.%N; }
# Wall seconds of a command, its output discarded.
seconds() {
  local t0 t1
  t0=$(now)
  "$@" >/dev/null
  t1=$(now)
  echo "$t1 - $t0" | bc -l
}

figures=$out/figures.tsv
: > "$figures"
for ((r = 1; r <= runs; r++)); do
  o=$out/run$r
  rm -rf "$o"
  mkdir -p "$o"
  if [ "$drop" = 1 ]; then
    sync
    echo 1 > /proc/sys/vm/drop_caches
    cat "$data/fusions.txt" "$data/genes.gtf" "$data/reads.sam" "$data/reads.std.sam" "$data"/chroms/*.fa > /dev/null
  fi
  /usr/bin/time -v -o "$o/time.txt" "$steptime" --stdout "$o/stdout.txt" -- \
    "$exe" "$data/fusions.txt" "$extend" "$data/reads.sam" "$o/out.sam" "$data/genes.gtf" "$o/fusion_genes.gtf" \
    "$data/chroms" "$o/fusion_genes.fa" "$o/profile.txt" > /dev/null 2> "$o/stderr.raw"
  grep -E $'^(step|chrom_read|total|status)\t' "$o/stderr.raw" > "$o/steps.tsv"
  grep -vE $'^(step|chrom_read|total|status)\t' "$o/stderr.raw" > "$o/stderr.txt" || true
  rm "$o/stderr.raw"

  # The same run with the converted SAM sent to /dev/null, and samtools
  # writing its SAM to a file: each compared like for like with the other.
  mkdir -p "$o/null"
  "$steptime" -- "$exe" "$data/fusions.txt" "$extend" "$data/reads.sam" /dev/null "$data/genes.gtf" \
    "$o/null/fusion_genes.gtf" "$data/chroms" "$o/null/fusion_genes.fa" "$o/null/profile.txt" > /dev/null \
    2> "$o/null/stderr.raw"
  sam_null=$(awk -F'\t' '$1 == "step" && $2 == "extract_and_convert_sam" { print $3 }' "$o/null/stderr.raw")
  rm -rf "$o/null"
  samtools_file=$(seconds samtools view -o "$o/samtools.sam" "$data/reads.std.sam")
  rm -f "$o/samtools.sam"

  wc_sam=$(seconds wc -l "$data/reads.sam")
  samtools=$(seconds samtools view -o /dev/null "$data/reads.std.sam")
  gffread=$(seconds gffread -T -o /dev/null "$data/genes.gtf")
  wc_chrom=$(seconds wc -l "$data"/chroms/*.fa)

  step() { awk -F'\t' -v s="$1" -v c="$2" '$1 == "step" && $2 == s { print $c }' "$o/steps.tsv"; }
  sam=$(step extract_and_convert_sam 3)
  annot=$(echo "$(step read_annotation 3) + $(step exon2gene 3)" | bc -l)
  chrom=$(awk -F'\t' '$1 == "chrom_read" { print $2 }' "$o/steps.tsv")
  hwm3=$(step exon2gene 6)
  gtf_kb=$(( $(stat -c %s "$data/genes.gtf") / 1024 ))
  seq_growth=$(( $(step fusiongene2chromseq 5) - $(step fusiongene2chromseq 4) ))
  sam_growth=$(( $(step extract_and_convert_sam 5) - $(step extract_and_convert_sam 4) ))
  largest_kb=$(( $(stat -c %s "$data"/chroms/*.fa | sort -n | tail -1) / 1024 ))
  fg_kb=$(( $(stat -c %s "$o/fusion_genes.fa") / 1024 ))
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, a, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + a[i]; print s }' "$o/time.txt")
  rss=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$o/time.txt")
  {
    printf 'run\t%d\n' "$r"
    printf 'wall_s\t%s\nmax_rss_kb\t%s\n' "$wall" "$rss"
    awk -F'\t' '$1 == "step" { printf "step_s:%s\t%s\n", $2, $3 }' "$o/steps.tsv"
    printf 'sam_step_s\t%s\nwc_sam_s\t%s\nsamtools_s\t%s\n' "$sam" "$wc_sam" "$samtools"
    printf 'samtools_over_sam_step\t%s\n' "$(echo "$samtools / $sam" | bc -l)"
    printf 'sam_step_over_wc\t%s\n' "$(echo "$sam / $wc_sam" | bc -l)"
    printf 'sam_step_to_null_s\t%s\nsamtools_to_file_s\t%s\n' "$sam_null" "$samtools_file"
    printf 'samtools_over_sam_step_both_to_null\t%s\n' "$(echo "$samtools / $sam_null" | bc -l)"
    printf 'samtools_over_sam_step_both_to_file\t%s\n' "$(echo "$samtools_file / $sam" | bc -l)"
    printf 'sam_step_to_null_over_wc\t%s\n' "$(echo "$sam_null / $wc_sam" | bc -l)"
    printf 'annotation_steps_s\t%s\ngffread_s\t%s\n' "$annot" "$gffread"
    printf 'gffread_over_annotation\t%s\n' "$(echo "$gffread / $annot" | bc -l)"
    printf 'peak_through_step3_kb\t%s\nannotation_kb\t%s\n' "$hwm3" "$gtf_kb"
    printf 'peak_step3_over_annotation\t%s\n' "$(echo "$hwm3 / $gtf_kb" | bc -l)"
    printf 'chrom_read_s\t%s\nwc_chrom_s\t%s\n' "$chrom" "$wc_chrom"
    printf 'chrom_read_over_wc\t%s\n' "$(echo "$chrom / $wc_chrom" | bc -l)"
    printf 'seq_step_growth_kb\t%s\nlargest_chrom_plus_fusion_genes_kb\t%s\n' "$seq_growth" "$((largest_kb + fg_kb))"
    printf 'sam_step_growth_kb\t%s\n' "$sam_growth"
  } >> "$figures"

  if [ "$checksums" = 1 ] && [ "$r" = 1 ]; then
    (cd "$o" && sha256sum out.sam fusion_genes.gtf fusion_genes.gtf.notchrgenes fusion_genes.gtf.strange_gene_type \
      fusion_genes.gtf.same_name fusion_genes.fa profile.txt stdout.txt stderr.txt) > "$out/checksums.txt"
  fi
  # The SAM output is large; keep only the last round's.
  [ "$r" -lt "$runs" ] && rm -f "$o/out.sam"
done

# min / median / max of every figure over the rounds.
echo "figure	min	median	max	(runs: $runs, data: $data)"
awk -F'\t' '$1 != "run" { v[$1] = v[$1] " " $2; if (!($1 in seen)) { seen[$1] = 1; order[++n] = $1 } }
  END {
    for (i = 1; i <= n; i++) {
      k = order[i]; m = split(substr(v[k], 2), a, " ")
      for (x = 1; x <= m; x++) for (y = x + 1; y <= m; y++) if (a[y] + 0 < a[x] + 0) { t = a[x]; a[x] = a[y]; a[y] = t }
      med = (m % 2) ? a[(m + 1) / 2] : (a[m / 2] + a[m / 2 + 1]) / 2
      printf "%s\t%.3f\t%.3f\t%.3f\n", k, a[1], med, a[m]
    }
  }' "$figures" | tee "$out/summary.tsv"
