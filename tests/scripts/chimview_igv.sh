#!/usr/bin/env bash
# Opens chimview's bundle of the example run in IGV desktop (batch mode,
# under a virtual X display): loads igv_session.xml, goes to the first
# fusion point and takes a snapshot, which must be a non-empty PNG; IGV must
# report no error loading the session's files (an unreadable BAM index or a
# path it cannot resolve shows as one). IGV gets a home folder of its own
# whose default genome is the bundle's FASTA, so that it fetches nothing.
# With SNAPSHOT=PATH the picture is kept there.
# Usage: chimview_igv.sh BUILD_DIR SOURCE_DIR. Skipped (125) in a sanitizer
# build and without igv or xvfb-run.
set -eu
. "$(dirname "$0")/lib/prelude.sh" "$@"
plain_build_only
need_tools igv xvfb-run
enter_work_dir chimview_igv
fail() { echo "FAIL: $*"; exit 1; }

bash "$src/examples/run.sh" "$build/src/chimforge/chimforge" "$work/out" > run.log 2>&1 || { cat run.log; fail "the example run failed"; }
o=out/fusion_genes
"$build/src/chimview/chimview" $o.fa $o.gtf $o.profile $o.sam "$work/bundle" > chimview.log 2>&1 || { cat chimview.log; fail "chimview failed"; }

read -r ref start end name _ < bundle/fusion_points.bed
mkdir -p home/igv shots
printf 'DEFAULT_GENOME_KEY=%s\n' "$work/bundle/fusions.fa" > home/igv/prefs.properties
cat > batch.txt <<BATCH
new
load $work/bundle/igv_session.xml
goto $ref:$((start - 99))-$((start + 101))
snapshotDirectory $work/shots
snapshot first_fusion.png
exit
BATCH
JAVA_TOOL_OPTIONS="-Duser.home=$work/home" timeout 180 xvfb-run -a -s "-screen 0 1280x1024x24" igv -b "$work/batch.txt" > igv.log 2>&1 \
  || { tail -30 igv.log; fail "igv did not finish its batch"; }
png=shots/first_fusion.png
[ -s $png ] || { tail -30 igv.log; fail "no snapshot written"; }
[ "$(head -c 8 $png | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "the snapshot is no PNG"
if grep -E 'SEVERE.*\[(BAMReader|TrackLoader|IGVSessionReader|SessionReader|FeatureSource)\]|Error loading' igv.log; then
  fail "IGV reported an error loading the session's files"
fi
[ -n "${SNAPSHOT:-}" ] && cp $png "$SNAPSHOT"
echo "ok: IGV loaded the session and wrote a $(stat -c %s $png)-byte snapshot of $name at $ref:$((start + 1))"
