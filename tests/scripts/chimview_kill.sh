#!/usr/bin/env bash
# Kills chimview (SIGKILL) at several moments of a run and checks that it
# never leaves a truncated fusions.bam or fusions.bam.bai under the final
# names: each is either absent or complete (samtools quickcheck, and a BAI
# beside a BAM that samtools accepts for a region query), and a run that
# was not killed leaves no temporary file. The input is the example's
# lifted SAM repeated under new read names, about 530,000 records, sorted
# with a small memory bound so that the run spills and takes a while.
# Usage: chimview_kill.sh BUILD_DIR SOURCE_DIR. Skipped (125) in a
# sanitizer build and without samtools.
set -eu
. "$(dirname "$0")/lib/prelude.sh" "$@"
plain_build_only
need_tools samtools
enter_work_dir chimview_kill
fail() { echo "FAIL: $*"; exit 1; }

bash "$src/examples/run.sh" "$build/src/chimforge/chimforge" "$work/out" > run.log 2>&1 || { cat run.log; fail "the example run failed"; }
o=out/fusion_genes
{ grep '^@' $o.sam
  for i in $(seq 1 300); do grep -v '^@' $o.sam | sed "s/^ex/r${i}x/"; done; } > big.sam
chimview=$build/src/chimview/chimview
args=($o.fa $o.gtf $o.profile big.sam)

CHIMVIEW_SORT_MEMORY=1M "$chimview" "${args[@]}" whole > whole.log 2>&1 || { cat whole.log; fail "a whole run failed"; }
if ls -A whole | grep -q '^\.'; then fail "temporary files left by a whole run: $(ls -A whole | grep '^\.')"; fi
total=$(awk '{ print $2 }' whole.log | head -1)

killed=0
for delay in 0.02 0.05 0.1 0.15 0.2 0.3 0.4 0.5 0.7 0.9 1.2 1.5; do
  d=run_$delay
  CHIMVIEW_SORT_MEMORY=1M "$chimview" "${args[@]}" $d > $d.log 2>&1 &
  pid=$!
  sleep $delay
  if kill -KILL $pid 2>/dev/null; then killed=$((killed + 1)); fi
  wait $pid 2>/dev/null || true
  [ -d $d ] || continue
  if [ -e $d/fusions.bam ]; then
    samtools quickcheck $d/fusions.bam || fail "killed after ${delay}s: a truncated fusions.bam"
  fi
  if [ -e $d/fusions.bam.bai ]; then
    [ -e $d/fusions.bam ] || fail "killed after ${delay}s: an index without its BAM"
    ref=$(head -1 $d/fusions.fa.fai | cut -f1)
    samtools view -c $d/fusions.bam "$ref" > /dev/null 2> $d.view.err || fail "killed after ${delay}s: the index is unusable"
    [ -s $d.view.err ] && { cat $d.view.err; fail "killed after ${delay}s: samtools complained about the index"; }
  fi
done
[ "$killed" -ge 3 ] || fail "only $killed of the runs were still going when killed; the input is too small"
echo "ok: $killed runs killed at different moments, none left a truncated BAM or index ($total)"
