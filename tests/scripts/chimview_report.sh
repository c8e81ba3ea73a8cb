#!/usr/bin/env bash
# Opens chimview's report.html of the example run in headless Chromium,
# from disk, with the network off (a network namespace of its own), and
# checks the page as a reader would get it:
#  - the page writes nothing on the console (--enable-logging=stderr);
#  - the candidates' table has one row per candidate of the evidence table
#    (a hand-written table in the layout of PROFILE.evidence.tsv, one
#    candidate without fusion gene), one SVG figure per candidate with a
#    fusion gene, and one rendered igv.js view, with an alignment track and
#    drawn canvases, per candidate with evidence; the one without evidence
#    is listed as having no view (all views drawn at once with #all-views;
#    opened plainly, the views near the top are drawn);
#  - without the evidence table every profile fusion gets a figure;
#  - a screenshot is written (kept at SNAPSHOT=PATH when set).
# Usage: chimview_report.sh BUILD_DIR SOURCE_DIR. Skipped (125) in a
# sanitizer build and without chromium.
set -eu
. "$(dirname "$0")/lib/prelude.sh" "$@"
plain_build_only
need_tools chromium
enter_work_dir chimview_report
fail() { echo "FAIL: $*"; exit 1; }

bash "$src/examples/run.sh" "$build/src/chimforge/chimforge" "$work/out" > run.log 2>&1 || { cat run.log; fail "the example run failed"; }
o=out/fusion_genes
chimview=$build/src/chimview/chimview
[ -s "$src/src/chimview/report/node_modules/igv/dist/igv.min.js" ] || fail "igv.js is not installed (bash scripts/deps.sh)"

# No network: a namespace without interfaces when one can be made, else
# every host name resolves to nothing.
net=(unshare -n)
"${net[@]}" true 2>/dev/null || net=()
browse() {  # browse HTML OUT ERR [chromium options]
  local html=$1 out=$2 err=$3; shift 3
  HOME=$work/home timeout 120 "${net[@]}" chromium --headless --no-sandbox --disable-gpu --no-first-run \
    --host-resolver-rules='MAP * ~NOTFOUND' --enable-logging=stderr --v=0 --virtual-time-budget=20000 "$@" \
    "file://$html" > "$out" 2> "$err"
}

cp "$src/tests/scripts/chimview_data/example.evidence.tsv" $o.profile.evidence.tsv
"$chimview" $o.fa $o.gtf $o.profile $o.sam "$work/view" > chimview.log 2>&1 || { cat chimview.log; fail "chimview failed"; }
html=$work/view/report.html
# "#all-views" draws every view at load instead of as it nears the screen.
browse "$html#all-views" dom.html console.log --dump-dom || { tail -20 console.log; fail "chromium failed"; }
# The page's own messages name its file; Chromium's internal pages are not the page.
if grep 'CONSOLE' console.log | grep -v 'chrome://' | grep .; then fail "the page wrote on the console"; fi

tsv=$src/tests/scripts/chimview_data/example.evidence.tsv
candidates=$(($(wc -l < "$tsv") - 1))
genes=$(awk -F'\t' 'NR > 1 && $3 != "."' "$tsv" | wc -l)
evidence=$(awk -F'\t' 'NR > 1 && $3 != "." && $11 + $12 > 0' "$tsv" | wc -l)
rows=$(grep -o '<tr class="cand"' dom.html | wc -l)
figures=$(grep -o '<svg class="fusion-figure"' dom.html | wc -l)
views=$(grep -o '<div class="igv-view"[^>]*>' dom.html || true)
rendered=$(echo "$views" | grep 'data-igv-rendered="yes"' | grep 'data-igv-tracks="1"' | grep -vc 'data-igv-canvases="0"' || true)
[ "$rows" -eq "$candidates" ] || fail "$rows table rows for $candidates candidates"
[ "$figures" -eq "$genes" ] || fail "$figures figures for $genes candidates with a fusion gene"
[ "$(echo "$views" | grep -c igv-view)" -eq "$evidence" ] || fail "$(echo "$views" | grep -c igv-view) views for $evidence candidates with evidence"
[ "$rendered" -eq "$evidence" ] || { echo "$views"; fail "$rendered of $evidence igv.js views rendered"; }
grep -q 'ORCA1--LUMA10 (CF0005)</a>: no evidence' dom.html || fail "the candidate without evidence is not listed as without view"
grep -q '>14 junction reads<' dom.html || fail "the first figure lacks its junction read count"

browse "$html" shot.out shot.err --hide-scrollbars --window-size=1100,1500 --screenshot="$work/report.png" || fail "no screenshot"
[ -s report.png ] || fail "empty screenshot"
browse "$html" lazy.html lazy.err --dump-dom --window-size=1100,1500 || fail "chromium failed"
grep -q 'data-igv-rendered="yes"' lazy.html || fail "opened plainly, no view near the top is drawn"
[ -n "${SNAPSHOT:-}" ] && cp report.png "$SNAPSHOT"

# Without the evidence table: the profile's fusions, without counts.
rm $o.profile.evidence.tsv
"$chimview" $o.fa $o.gtf $o.profile $o.sam "$work/plain" > plain.log 2>&1 || { cat plain.log; fail "chimview failed without evidence table"; }
browse "$work/plain/report.html" plain.html plain.err --dump-dom || fail "chromium failed"
fusions=$(awk -F'\t' 'NF == 4 && $4 == "++"' $o.profile | wc -l)
[ "$(grep -o '<svg class="fusion-figure"' plain.html | wc -l)" -eq "$fusions" ] || fail "figures differ from the profile's $fusions fusions"
grep -q 'read counts not known' plain.html || fail "no note of the missing counts"
echo "ok: $rows candidates, $figures figures, $rendered igv.js views rendered offline without console output; $(stat -c %s "$html")-byte report"
