#!/usr/bin/env bash
# kill_test.sh BUILD_DIR [RUNS] [DATA_DIR]
#
# Starts chimforge on the medium data set, kills it with SIGKILL at a random
# moment of its run, and checks every output file it left: each must be empty
# or end with a line feed (no partial last line) and be a byte prefix of the
# same file from a complete run (nothing written out of order or corrupted).
#
# BUILD_DIR needs bench/gen_data (-DCHIMFORGE_BENCH=ON) unless DATA_DIR
# already holds a data set. RUNS defaults to 30; DATA_DIR to
# bench/data/medium. The moments are drawn with a fixed seed (KILL_SEED,
# default 1) over the length of one complete run, so a failure repeats.
# Prints one line per run and a summary; exits 1 when any file is partial.
# A partial last line that ends exactly at a page boundary of the file and
# is a prefix of the complete run's file is named as such: the kernel stops
# a write that SIGKILL interrupts at a page boundary, so the line that spans
# one can be cut in the moment its first part is being written (OutFile
# keeps every other line whole).
set -u
build=$(cd "$1" && pwd)
runs=${2:-30}
here=$(cd "$(dirname "$0")" && pwd)
data=${3:-$here/data/medium}
bin=$build/src/chimforge/chimforge
[ -x "$bin" ] || { echo "no chimforge at $bin"; exit 2; }
if [ ! -f "$data/reads.sam" ]; then
  [ -x "$build/bench/gen_data" ] || { echo "no data set at $data and no $build/bench/gen_data"; exit 2; }
  "$build/bench/gen_data" --what dataset --preset medium --out "$data" || exit 2
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/kill_test.XXXXXX")
trap 'rm -rf "$work"' EXIT
outputs=(out.sam fg.gtf fg.gtf.notchrgenes fg.gtf.strange_gene_type fg.gtf.same_name fg.fa fg.fa.fai profile.txt)

run() {  # run DIR: starts chimforge with its outputs in DIR, in the background
  mkdir -p "$1"
  "$bin" "$data/fusions.txt" 100 "$data/reads.sam" "$1/out.sam" "$data/genes.gtf" "$1/fg.gtf" "$data/chroms" \
    "$1/fg.fa" "$1/profile.txt" > "$1/stdout" 2> "$1/stderr" &
}

# A complete run gives the reference outputs and the length of a run; it
# runs twice, so that the second, timed, finds the inputs in the page cache
# as the killed runs do.
for pass in 1 2; do
  rm -rf "$work/full"
  t0=$(date +%s%N)
  run "$work/full"
  wait $! || { echo "the complete run failed"; cat "$work/full/stderr"; exit 2; }
  full_ms=$(( ($(date +%s%N) - t0) / 1000000 ))
done
echo "complete run: ${full_ms} ms"

RANDOM=${KILL_SEED:-1}
checked=0
partial=0
at_page=0
killed=0
for ((i = 1; i <= runs; i++)); do
  # A moment from 1% to 99% of the complete run.
  ms=$(( full_ms * (1 + RANDOM % 99) / 100 ))
  dir=$work/run$i
  run "$dir"
  pid=$!
  sleep "$(printf '%d.%03d' $((ms / 1000)) $((ms % 1000)))"
  kill -KILL "$pid" 2> /dev/null
  wait "$pid" 2> /dev/null
  status=$?
  [ "$status" = 137 ] && killed=$((killed + 1))
  step=$(grep -xE 'read_fusion|read_annotation|exon2gene|locate_corresponding_gene|fusiongene2chromseq|gene2fusiongene|fusiongene2profile|gene2genome_coordinate|extract_and_convert_sam' "$dir/stdout" | tail -n 1)
  files=0
  bad=""
  for f in "${outputs[@]}"; do
    [ -e "$dir/$f" ] || continue
    files=$((files + 1))
    size=$(stat -c %s "$dir/$f")
    if [ "$size" -gt 0 ] && [ "$(tail -c 1 "$dir/$f" | od -An -c | tr -d ' ')" != '\n' ]; then
      # A write of whole lines that SIGKILL interrupts is stopped by the
      # kernel at a page boundary of the file; a partial line elsewhere would
      # be the program's own fault.
      if [ $((size % 4096)) = 0 ] && cmp -s -n "$size" "$dir/$f" "$work/full/$f"; then
        bad="$bad $f(partial line at page boundary $size)"
        at_page=$((at_page + 1))
      else
        bad="$bad $f(partial line at $size, not a page boundary)"
      fi
      partial=$((partial + 1))
    elif ! cmp -s -n "$size" "$dir/$f" "$work/full/$f"; then
      bad="$bad $f(differs from the complete run)"
      partial=$((partial + 1))
    fi
  done
  checked=$((checked + files))
  printf 'run %2d: killed at %5d ms (status %d) in %-24s %d files checked%s\n' "$i" "$ms" "$status" \
    "${step:-(before the first step)}" "$files" "${bad:+, BAD:$bad}"
  rm -rf "$dir"
done
echo "runs: $runs, killed before the end: $killed, files checked: $checked, partial or corrupted files: $partial" \
  "(of them partial lines cut at a page boundary by the kernel: $at_page)"
[ "$partial" = 0 ]
