#!/usr/bin/env bash
# The SAM step's progress line: on a terminal (run under script(1)) it is
# shown on standard error while the SAM input is read, and cleared before
# anything else is printed and at the end; the outputs are those of a run
# without a terminal, whose standard error stays empty.
# The SAM input comes through a named pipe that pauses after its first part,
# so that the reading takes long enough for the line to be drawn.
# Usage: progress_terminal.sh BUILD_DIR SOURCE_DIR; exit 125 when script(1)
# is not installed.
set -eu
. "$(dirname "$0")/lib/prelude.sh" "$@"
if ! command -v script >/dev/null 2>&1; then
  echo "script (util-linux) is not installed; skipped"
  exit 125
fi
bin=$build/src/chimforge/chimforge
work=$(mktemp -d "${TMPDIR:-/tmp}/progress_terminal.XXXXXX")
writer=
trap '[ -n "$writer" ] && kill "$writer" 2>/dev/null; rm -rf "$work"' EXIT
cd "$work"
ex=$src/examples
copy_example_inputs
# About 3 MB of SAM: the example's records seven times, under other names.
{ grep '^@' "$ex/reads.sam"
  for i in 1 2 3 4 5 6 7; do grep -v '^@' "$ex/reads.sam" | sed "s/^ex/r$i/"; done; } > reads.sam
args=(fusions.txt 300 SAM out.sam annotation.gtf out.gtf chroms out.fa out.profile)

# Without a terminal.
"$bin" "${args[@]/SAM/reads.sam}" > plain.stdout 2> plain.stderr
# The one line on standard error: the example's candidate without a fusion gene.
grep -v ' candidates built no fusion gene; ' plain.stderr | grep -q . &&
  { echo "FAIL: messages on standard error without a terminal"; head plain.stderr; exit 1; }
mkdir plain && mv out.sam out.gtf* out.fa out.fa.fai out.profile out.profile.evidence.tsv plain/

mkfifo sam.fifo
{ head -c 1500000 reads.sam; sleep 1.5; tail -c +1500001 reads.sam; } > sam.fifo &
writer=$!
cmd=$(printf '%q ' "$bin" "${args[@]/SAM/sam.fifo}")
script -qec "$cmd" /dev/null < /dev/null > typescript
wait "$writer" || true
writer=

fail=0
for f in out.sam out.gtf out.fa out.fa.fai out.profile out.profile.evidence.tsv; do
  cmp -s "plain/$f" "$f" || { echo "FAIL: $f differs from the run without a terminal"; fail=1; }
done
# The terminal shows standard output and standard error together.
ts=$(tr -d '\r' < typescript)
drawn=$(printf '%s' "$ts" | grep -c 'sam\.fifo: [0-9,]* lines read, [0-9,]* lines/s' || true)
[ "$drawn" -ge 1 ] || { echo "FAIL: no progress line on the terminal"; cat -v typescript | tail; fail=1; }
# Each drawing ends with a clear-to-end, and every drawing is wiped (carriage
# return, clear) before the next text; the terminal ends with the wipe.
wipes=$(grep -o $'\r\e\\[K' typescript | wc -l)
[ "$wipes" -ge "$drawn" ] || { echo "FAIL: $drawn drawings but $wipes clears"; fail=1; }
last=$(tail -c 64 typescript | tr -d '\n')
case "$last" in
  *$'lines/s\e[K') echo "FAIL: the progress line is left on the terminal"; fail=1 ;;
esac
# Stripped of the progress drawings, the terminal shows the plain standard
# output, then the line on standard error written at the end.
shown=$(perl -pe 's/\r[^\r\n]*lines read[^\r\n]*?\e\[K//g; s/\r\e\[K//g; s/\r$//' typescript)
if [ "$shown" != "$(cat plain.stdout plain.stderr)" ]; then
  echo "FAIL: the terminal shows other lines than the standard output"; diff <(printf '%s\n' "$shown") <(cat plain.stdout plain.stderr) | head; fail=1
fi
[ "$fail" = 0 ] && echo "ok: progress drawn $drawn times and cleared; outputs as without a terminal"
exit $fail
