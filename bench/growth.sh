#!/usr/bin/env bash
# How chimforge's cost grows with the SAM file and with the number of fusions.
#
#   bench/growth.sh [-n RUNS] [-b BUILD_DIR] [-o OUT_DIR] [-d DATA_DIR]
#
#   -n  runs of every configuration (default 3); the table gives medians
#   -b  build directory configured with -DCHIMFORGE_BENCH=ON (default build)
#   -o  where outputs and figures go (default /tmp/chimforge-growth)
#   -d  where the data sets are written once (default bench/data/growth)
#
# All configurations share the chromosomes and the annotation of the medium
# preset. SAM growth: 1, 2 and 4 million SAM lines with the medium preset's
# 200 fusions. Fusion growth: 100, 1,000 and 10,000 fusions with one SAM file
# of 1 million lines (written for 10,000 fusions, so that its reads aimed at
# fusion genes are spread over all of them; with fewer fusions more of its
# pairs lie outside every fusion gene).
set -euo pipefail

runs=3 build=build out=/tmp/chimforge-growth data=
while getopts "n:b:o:d:" opt; do
  case $opt in
    n) runs=$OPTARG ;;
    b) build=$OPTARG ;;
    o) out=$OPTARG ;;
    d) data=$OPTARG ;;
    *) exit 2 ;;
  esac
done
here=$(cd "$(dirname "$0")" && pwd)
data=${data:-$here/data/growth}
exe=$build/src/chimforge/chimforge
gen=$build/bench/gen_data
steptime=$build/bench/steptime
for f in "$exe" "$gen" "$steptime"; do
  [ -x "$f" ] || { echo "$0: $f missing (configure with -DCHIMFORGE_BENCH=ON and build)" >&2; exit 2; }
done

# gen DIR OPTIONS...: writes a data set once.
gen() {
  local dir=$1
  shift
  [ -e "$dir/.done" ] && return 0
  mkdir -p "$dir"
  "$gen" --what dataset --preset medium --out "$dir" "$@" 2> "$dir/gen.log"
  touch "$dir/.done"
}
gen "$data/base" --parts chroms,annotation,fusions,sam
for n in 2 4; do gen "$data/sam${n}x" --parts sam --sam-lines $((n * 1000000)); done
for f in 100 1000 10000; do gen "$data/fusions$f" --parts fusions --fusions "$f"; done
gen "$data/sam_f10000" --parts sam --fusions 10000

mkdir -p "$out"
# median COLUMN FILE
median() {
  cut -f "$1" "$2" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
# run LABEL FUSIONS SAM: median over the runs of the whole time, the SAM
# step's time, and the SAM step's sampled peak above its starting size.
run() {
  local label=$1 fusions=$2 sam=$3 r o
  : > "$out/$label.tsv"
  for ((r = 1; r <= runs; r++)); do
    o=$out/$label.run
    rm -rf "$o"
    mkdir -p "$o"
    "$steptime" -- "$exe" "$fusions" 100 "$sam" "$o/out.sam" "$data/base/genes.gtf" "$o/fg.gtf" \
      "$data/base/chroms" "$o/fg.fa" "$o/profile.txt" > /dev/null 2> "$o/steps.tsv"
    awk -F'\t' '$1 == "total" { t = $2 }
      $1 == "step" && $2 == "extract_and_convert_sam" { s = $3; g = $5 - $4 }
      $1 == "step" && $2 != "read_fusion" && $2 != "read_annotation" && $2 != "exon2gene" && $2 != "extract_and_convert_sam" { f += $3 }
      END { printf "%s\t%s\t%s\t%s\n", t, s, f, g }' "$o/steps.tsv" >> "$out/$label.tsv"
  done
  local lines out_lines
  lines=$(wc -l < "$sam")
  out_lines=$(wc -l < "$o/out.sam")
  rm -rf "$o"
  printf '%-12s %10d %8d %10d %9.3f %9.3f %12.1f %11.3f %10d\n' "$label" "$lines" "$(grep -c $'\t' "$fusions")" "$out_lines" \
    "$(median 1 "$out/$label.tsv")" "$(median 2 "$out/$label.tsv")" \
    "$(echo "$(median 2 "$out/$label.tsv") / $lines * 1000000000" | bc -l)" \
    "$(median 3 "$out/$label.tsv")" "$(median 4 "$out/$label.tsv")"
}

{
  printf '%-12s %10s %8s %10s %9s %9s %12s %11s %10s\n' config sam_lines fusions out_lines total_s sam_s ns_per_line fusion_s sam_peak_kb
  run sam1x "$data/base/fusions.txt" "$data/base/reads.sam"
  run sam2x "$data/base/fusions.txt" "$data/sam2x/reads.sam"
  run sam4x "$data/base/fusions.txt" "$data/sam4x/reads.sam"
  for f in 100 1000 10000; do run "fusions$f" "$data/fusions$f/fusions.txt" "$data/sam_f10000/reads.sam"; done
} | tee "$out/growth.txt"
echo "(median of $runs runs; fusion_s: the steps from locate_corresponding_gene to gene2genome_coordinate;"
echo " sam_peak_kb: the SAM step's sampled peak above its starting resident size)"
