#!/usr/bin/env bash
# kill_test.sh BUILD_DIR [RUNS] [DATA_DIR]
#
# Starts chimforge on the medium data set, kills it with SIGKILL at a random
# moment of its run, and checks every output it names: each must be exactly
# as it was before the run (absent, or the file of an earlier run), or the
# complete run's file; never a part of a file. Half of the runs start with
# no outputs, half with the outputs of an earlier run (with another
# extension length, so that they differ from the complete ones). After each
# kill the same command runs again and must give the complete outputs and
# leave no temporary file (".NAME.partial"). Then the same for pairflip on a
# generated matched-fusions file.
#
# BUILD_DIR needs bench/gen_data (-DCHIMFORGE_BENCH=ON) unless DATA_DIR
# already holds a data set. RUNS (kills of each program) defaults to 200;
# DATA_DIR to bench/data/medium. The moments are drawn with a fixed seed
# (KILL_SEED, default 1), from 1% to 99% of one complete run, so a failure
# repeats. Prints one line per run and a summary; exits 1 when any output
# was wrong.
set -u
build=$(cd "$1" && pwd)
runs=${2:-200}
here=$(cd "$(dirname "$0")" && pwd)
data=${3:-$here/data/medium}
bin=$build/src/chimforge/chimforge
pairflip=$build/src/pairflip/pairflip
[ -x "$bin" ] && [ -x "$pairflip" ] || { echo "no chimforge or pairflip in $build"; exit 2; }
if [ ! -f "$data/reads.sam" ]; then
  [ -x "$build/bench/gen_data" ] || { echo "no data set at $data and no $build/bench/gen_data"; exit 2; }
  "$build/bench/gen_data" --what dataset --preset medium --out "$data" || exit 2
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/kill_test.XXXXXX")
trap 'rm -rf "$work"' EXIT
outputs=(out.sam fg.gtf fg.gtf.notchrgenes fg.gtf.strange_gene_type fg.gtf.same_name fg.fa fg.fa.fai profile.txt)
steps='read_fusion|read_annotation|exon2gene|locate_corresponding_gene|fusiongene2chromseq|gene2fusiongene|fusiongene2profile|gene2genome_coordinate|extract_and_convert_sam'

run() {  # run DIR [EXTEND]: starts chimforge with its outputs in DIR, in the background
  mkdir -p "$1"
  "$bin" "$data/fusions.txt" "${2:-100}" "$data/reads.sam" "$1/out.sam" "$data/genes.gtf" "$1/fg.gtf" "$data/chroms" \
    "$1/fg.fa" "$1/profile.txt" > "$1/stdout" 2> "$1/stderr" &
}
sleep_ms() { sleep "$(printf '%d.%03d' $(($1 / 1000)) $(($1 % 1000)))"; }

# check_outputs DIR COMPLETE_DIR EARLIER_DIR NAMES...: prints what is wrong
# with each output of DIR: it must be the complete file, or the earlier one
# (absent when EARLIER_DIR has none).
check_outputs() {
  local dir=$1 full=$2 earlier=$3 f
  shift 3
  for f in "$@"; do
    if [ -e "$full/$f" ] && cmp -s "$dir/$f" "$full/$f"; then continue; fi
    if [ -e "$earlier/$f" ]; then
      cmp -s "$dir/$f" "$earlier/$f" && continue
      [ -e "$dir/$f" ] && printf ' %s(neither the earlier nor the complete file, %d bytes)' "$f" "$(stat -c %s "$dir/$f")" ||
        printf ' %s(the earlier file is gone)' "$f"
    else
      [ -e "$dir/$f" ] || continue
      printf ' %s(not the complete file, %d bytes)' "$f" "$(stat -c %s "$dir/$f")"
    fi
  done
}
leftovers() { find "$1" -name '.*.partial' -printf ' %f'; }

# The complete run gives the reference outputs and the length of a run; it
# runs twice, so that the second, timed, finds the inputs in the page cache
# as the killed runs do. The earlier outputs come from a run with another
# extension length.
for pass in 1 2; do
  rm -rf "$work/full"
  t0=$(date +%s%N)
  run "$work/full"
  wait $! || { echo "the complete run failed"; cat "$work/full/stderr"; exit 2; }
  full_ms=$(( ($(date +%s%N) - t0) / 1000000 ))
done
run "$work/earlier" 50
wait $! || { echo "the earlier run failed"; exit 2; }
for f in "${outputs[@]}"; do
  cmp -s "$work/earlier/$f" "$work/full/$f" && echo "note: $f is the same with extension length 50 and 100"
done
echo "chimforge: complete run ${full_ms} ms"

RANDOM=${KILL_SEED:-1}
bad_runs=0
killed=0
declare -A in_step=()
for ((i = 1; i <= runs; i++)); do
  dir=$work/run
  rm -rf "$dir"
  mkdir -p "$dir"
  if [ $((i % 2)) = 0 ]; then
    before=$work/earlier
    for f in "${outputs[@]}"; do cp "$before/$f" "$dir/$f"; done
  else
    before=$work/none
  fi
  ms=$(( full_ms * (1 + RANDOM % 99) / 100 ))
  run "$dir"
  pid=$!
  sleep_ms "$ms"
  kill -KILL "$pid" 2> /dev/null
  wait "$pid" 2> /dev/null
  status=$?
  [ "$status" = 137 ] && killed=$((killed + 1))
  step=$(grep -xE "$steps" "$dir/stdout" | tail -n 1)
  step=${step:-before_the_first_step}
  in_step[$step]=$(( ${in_step[$step]:-0} + 1 ))
  bad=$(check_outputs "$dir" "$work/full" "$before" "${outputs[@]}")
  # The FASTA index, when there is one, belongs to the FASTA file beside it.
  if [ -e "$dir/fg.fa.fai" ]; then
    for from in "$work/full" "$before"; do
      if [ -e "$from/fg.fa" ] && cmp -s "$dir/fg.fa" "$from/fg.fa" && ! cmp -s "$dir/fg.fa.fai" "$from/fg.fa.fai"; then
        bad="$bad fg.fa.fai(the index of another FASTA file)"
      fi
    done
  fi
  # The next run replaces what the killed one left.
  run "$dir"
  wait $!
  rerun_status=$?
  [ "$rerun_status" = 0 ] || bad="$bad rerun-failed(status $rerun_status: $(tail -c 300 "$dir/stderr" | tr '\n' ' '))"
  rerun=$(check_outputs "$dir" "$work/full" "$work/none" "${outputs[@]}")$(leftovers "$dir")
  [ -n "$bad$rerun" ] && bad_runs=$((bad_runs + 1))
  printf 'run %3d: killed at %5d ms (status %d) in %-26s %s%s%s\n' "$i" "$ms" "$status" "$step" \
    "$([ "$before" = "$work/none" ] && echo "no earlier outputs" || echo "earlier outputs   ")" \
    "${bad:+, BAD:$bad}" "${rerun:+, BAD AFTER RERUN:$rerun}"
done
echo "chimforge: runs: $runs, killed before the end: $killed, runs with a wrong output: $bad_runs"
for s in "${!in_step[@]}"; do echo "  killed in $s: ${in_step[$s]}"; done | sort
total_bad=$bad_runs

# pairflip on a matched-fusions file of about 200 MB.
awk 'BEGIN { for (i = 1; i <= 2000000; i++)
  printf "chr%d\t%d\t+\tGENE%d\t%d\t----\t----\tchr%d\t%d\t-\tPARTNER%d\t%d\n", i % 23 + 1, i * 7919 % 100000000, i, i % 97,
    i % 19 + 1, i * 104729 % 100000000, i, i % 89 }' > "$work/matched.txt"
mkdir -p "$work/pf_full" "$work/pf_earlier"
head -n 1000 "$work/matched.txt" > "$work/pf_earlier/flipped.txt"
"$pairflip" "$work/matched.txt" "$work/pf_full/flipped.txt" > /dev/null || { echo "the complete pairflip run failed"; exit 2; }
# Timed writing a new file, as the killed runs mostly do (replacing a large
# file takes the time of freeing it).
mv "$work/pf_full/flipped.txt" "$work/pf_full/flipped.first"
t0=$(date +%s%N)
"$pairflip" "$work/matched.txt" "$work/pf_full/flipped.txt" > /dev/null
pf_ms=$(( ($(date +%s%N) - t0) / 1000000 ))
rm -f "$work/pf_full/flipped.first"
echo "pairflip: complete run ${pf_ms} ms"
bad_runs=0
killed=0
for ((i = 1; i <= runs; i++)); do
  dir=$work/pf_run
  rm -rf "$dir"
  mkdir -p "$dir"
  if [ $((i % 2)) = 0 ]; then
    before=$work/pf_earlier
    cp "$before/flipped.txt" "$dir/"
  else
    before=$work/none
  fi
  ms=$(( pf_ms * (1 + RANDOM % 99) / 100 ))
  "$pairflip" "$work/matched.txt" "$dir/flipped.txt" > /dev/null 2>&1 &
  pid=$!
  sleep_ms "$ms"
  kill -KILL "$pid" 2> /dev/null
  wait "$pid" 2> /dev/null
  status=$?
  [ "$status" = 137 ] && killed=$((killed + 1))
  bad=$(check_outputs "$dir" "$work/pf_full" "$before" flipped.txt)
  "$pairflip" "$work/matched.txt" "$dir/flipped.txt" > /dev/null 2>&1 || bad="$bad rerun-failed"
  rerun=$(check_outputs "$dir" "$work/pf_full" "$work/none" flipped.txt)$(leftovers "$dir")
  [ -n "$bad$rerun" ] && bad_runs=$((bad_runs + 1))
  printf 'pairflip run %3d: killed at %5d ms (status %d)%s%s\n' "$i" "$ms" "$status" "${bad:+, BAD:$bad}" \
    "${rerun:+, BAD AFTER RERUN:$rerun}"
done
echo "pairflip: runs: $runs, killed before the end: $killed, runs with a wrong output: $bad_runs"
total_bad=$((total_bad + bad_runs))
[ "$total_bad" = 0 ]
