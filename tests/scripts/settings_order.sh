#!/usr/bin/env bash
# A bad value of a CHIMFORGE_* setting is reported where the run reaches
# that setting, in standard output and standard error read together:
#  - CHIMFORGE_THREADS, then CHIMFORGE_SAM_CHUNK_BYTES, before the first step;
#  - CHIMFORGE_POINT_WINDOW after step 8 and before the SAM step's line;
#  - CHIMFORGE_SORT_MEMORY right after the SAM step's line, and only for an
#    input read by region (an indexed coordinate-sorted BAM); not at all
#    when the folder for the region reading cannot be made;
#  - none of them when extend_length is negative: nothing is run.
# Apart from the messages, the run is that of a run without the settings:
# the same lines in the same order, the same outputs, the same status.
# Runs in the plain build only (the sanitizer build skips it); skipped (125)
# without samtools.
# Usage: settings_order.sh BUILD_DIR SOURCE_DIR
set -u
. "$(dirname "$0")/lib/prelude.sh" "$@"
plain_build_only
need_tools samtools
bin=$build/src/chimforge/chimforge
enter_work_dir settings_order
fail=0
die() { echo "FAIL: $*"; fail=1; }
ex=$src/examples
# BAM cannot carry the example's two-ended fusion lines.
awk -F'\t' '/^@/ || $2 ~ /^[0-9]+$/' "$ex/reads.sam" > plain.sam
samtools sort -o sorted.bam plain.sam 2> /dev/null && samtools index sorted.bam || { echo "FAIL: samtools"; exit 1; }

bad_threads="chimforge: CHIMFORGE_THREADS 'x' is not a number from 1 to 64; it is not used"
bad_chunk="chimforge: CHIMFORGE_SAM_CHUNK_BYTES '0' is not a number from 1 to 1073741824; it is not used"
bad_window="chimforge: CHIMFORGE_POINT_WINDOW '-3' is not a number of bases from 1 to 1000000000; it is not used"
bad_memory="chimforge: CHIMFORGE_SORT_MEMORY '12Q' is not a size (bytes, or with K, M or G); 1G is used"

# run OUT EXTEND INPUT SAM_OUTPUT [VAR=VALUE...]: both streams in OUT/log,
# then the status.
run() {
  local out=$1 extend=$2 input=$3 sam=$4
  shift 4
  mkdir -p "$out"
  (cd "$ex" && env -u CHIMFORGE_THREADS -u CHIMFORGE_SAM_CHUNK_BYTES -u CHIMFORGE_POINT_WINDOW \
     -u CHIMFORGE_SORT_MEMORY "$@" "$bin" fusions.txt "$extend" "$input" "$sam" annotation.gtf "$work/$out/genes.gtf" \
     chroms "$work/$out/genes.fa" "$work/$out/genes.profile" > "$work/$out/log" 2>&1
   echo "status $?" >> "$work/$out/log")
}
all_bad=(CHIMFORGE_THREADS=x CHIMFORGE_SAM_CHUNK_BYTES=0 CHIMFORGE_POINT_WINDOW=-3 CHIMFORGE_SORT_MEMORY=12Q)

# expect CLEAN_LOG: the clean run's lines with the messages put in: the
# first two first, the window after step 8, the memory (when given as
# $2) after the SAM step's line.
expect() {
  { echo "$bad_threads"; echo "$bad_chunk"
    awk -v w="$bad_window" -v m="${2:-}" '
      { print }
      $0 == "gene2genome_coordinate" { print w }
      $0 == "extract_and_convert_sam" && m != "" { print m }' "$1"; } > expected
}

# Both inputs, each run twice in the same folder: clean, then with every
# setting bad (its outputs kept aside first).
for input in plain.sam sorted.bam; do
  memory=
  [ "$input" = sorted.bam ] && memory=$bad_memory
  d=run.${input%.*}
  run "$d" 100 "$work/$input" "$work/$d/out.sam"
  mkdir "$d.clean"
  mv "$d"/* "$d.clean"/
  run "$d" 100 "$work/$input" "$work/$d/out.sam" "${all_bad[@]}"
  grep -qx "status 0" "$d.clean/log" || die "$input: the clean run failed"
  expect "$d.clean/log" "$memory"
  diff expected "$d/log" > "$d.diff" || { die "$input: the messages stand elsewhere:"; head -n 20 "$d.diff"; }
  for f in out.sam genes.gtf genes.fa genes.profile genes.profile.evidence.tsv; do
    cmp -s "$d.clean/$f" "$d/$f" || die "$input: bad settings changed $f"
  done
done

# The region reading's folder cannot be made: the run stops before the sort
# memory is read.
run missing 100 "$work/sorted.bam" "$work/no/such/folder/out.sam" "${all_bad[@]}"
grep -qxF "$bad_window" missing/log || die "no folder: the point window was not reported"
grep -qF "CHIMFORGE_SORT_MEMORY" missing/log && die "no folder: the sort memory was read"
grep -qx "status 1" missing/log || die "no folder: the run did not end with status 1"

# A negative extend_length stops the run before any setting is read.
run negative -3 "$work/plain.sam" "$work/negative/out.sam" "${all_bad[@]}"
printf '%s\n' "chimforge: extend_length '-3' gives the negative length -3; nothing was run" "status 1" > expected
diff expected negative/log > /dev/null || { die "negative extend_length:"; cat negative/log; }
exit $fail
