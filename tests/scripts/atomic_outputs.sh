#!/usr/bin/env bash
# atomic_outputs.sh BUILD_DIR SOURCE_DIR
#
# Outputs appear whole or not at all, on the real programs:
# - chimforge and pairflip killed (SIGKILL) while they wait for more input
#   from a FIFO, their output half written: every output that was not
#   complete is as it was before the run (absent, or an earlier file); the
#   outputs of the steps that had ended are complete; a rerun gives the
#   complete outputs and leaves no temporary file.
# - /dev/stdout redirected to a regular file is written in place.
# - as an unprivileged user, an output file that may be written in a folder
#   that may not be written to is written in place (run as nobody when root;
#   that part is skipped when not possible).
set -u
. "$(dirname "$0")/lib/prelude.sh" "$@"
chimforge=$build/src/chimforge/chimforge
pairflip=$build/src/pairflip/pairflip
work=$(mktemp -d "${TMPDIR:-/tmp}/atomic_outputs.XXXXXX")
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
cd "$work"
fail=0
bad() { echo "FAIL: $*"; fail=1; }

ex=$src/examples
outputs=(out.sam fg.gtf fg.gtf.notchrgenes fg.gtf.strange_gene_type fg.gtf.same_name fg.fa fg.fa.fai profile.txt)
chim() {  # chim DIR SAM: chimforge on the examples with its outputs in DIR
  # exec: started in the background, the job is chimforge itself, which
  # the kill must reach.
  (exec "$chimforge" "$ex/fusions.txt" 100 "$2" "$1/out.sam" "$ex/annotation.gtf" "$1/fg.gtf" "$ex/chroms" \
    "$1/fg.fa" "$1/profile.txt")
}
mkdir full && chim full "$ex/reads.sam" > full/stdout 2>&1 || bad "the complete chimforge run failed"

# Waits (up to 10 s) until FILE exists.
wait_for() {
  for _ in $(seq 100); do [ -e "$1" ] && return 0; sleep 0.1; done
  return 1
}

# chimforge, blocked in the SAM step on a FIFO that holds half the SAM file.
for earlier in no yes; do
  rm -rf run && mkdir run
  if [ "$earlier" = yes ]; then
    for f in "${outputs[@]}"; do echo "earlier $f" > "run/$f"; done
  fi
  mkfifo sam.fifo
  (exec "$chimforge" "$ex/fusions.txt" 100 sam.fifo run/out.sam "$ex/annotation.gtf" run/fg.gtf "$ex/chroms" \
    run/fg.fa run/profile.txt > run/stdout 2> run/stderr) &
  pid=$!
  # The FIFO is held open (read-write, which does not wait for chimforge)
  # after the first half of the lines, so that chimforge waits for the rest;
  # a chimforge that never reads it ends the writer after a minute.
  exec 7<> sam.fifo
  timeout 60 head -n $(($(wc -l < "$ex/reads.sam") / 2)) "$ex/reads.sam" >&7 || bad "chimforge did not read its SAM input"
  wait_for run/.out.sam.partial || bad "chimforge ($earlier earlier files): no temporary SAM file"
  sleep 0.2
  kill -KILL "$pid"
  wait "$pid" 2> /dev/null
  exec 7>&-
  rm -f sam.fifo
  for f in "${outputs[@]}"; do
    if [ "$f" = out.sam ]; then
      if [ "$earlier" = yes ]; then
        [ "$(cat run/out.sam)" = "earlier out.sam" ] || bad "killed chimforge: out.sam is not the earlier file"
      else
        [ ! -e run/out.sam ] || bad "killed chimforge: out.sam exists ($(wc -c < run/out.sam) bytes)"
      fi
    else
      cmp -s "run/$f" "full/$f" || bad "killed chimforge ($earlier earlier files): $f of a finished step is not complete"
    fi
  done
  [ -e run/.out.sam.partial ] || bad "killed chimforge: the temporary SAM file is gone"
  chim run "$ex/reads.sam" > run/stdout 2>&1 || bad "rerun of chimforge failed"
  for f in "${outputs[@]}"; do cmp -s "run/$f" "full/$f" || bad "rerun of chimforge: $f differs"; done
  left=$(find run -name '.*.partial')
  [ -z "$left" ] || bad "rerun of chimforge left $left"
done

# pairflip, blocked on a FIFO.
printf 'A\t1\t----\t----\tB\t2\n%.0s' $(seq 5000) > matched.txt
"$pairflip" matched.txt flipped.full > /dev/null || bad "the complete pairflip run failed"
echo "earlier pairflip output" > flipped.txt
mkfifo matched.fifo
"$pairflip" matched.fifo flipped.txt > /dev/null 2>&1 &
pid=$!
exec 7<> matched.fifo
timeout 60 cat matched.txt matched.txt matched.txt >&7 || bad "pairflip did not read its input"
wait_for .flipped.txt.partial || bad "pairflip: no temporary file"
sleep 0.2
kill -KILL "$pid"
wait "$pid" 2> /dev/null
exec 7>&-
[ "$(cat flipped.txt)" = "earlier pairflip output" ] || bad "killed pairflip: flipped.txt is not the earlier file"
"$pairflip" matched.txt flipped.txt > /dev/null || bad "rerun of pairflip failed"
cmp -s flipped.txt flipped.full || bad "rerun of pairflip: output differs"
[ ! -e .flipped.txt.partial ] || bad "rerun of pairflip left its temporary file"

# /dev/stdout pointing at a regular file.
"$pairflip" matched.txt /dev/stdout > via_stdout.txt || bad "pairflip to /dev/stdout failed"
cmp -s via_stdout.txt flipped.full || bad "pairflip to /dev/stdout: output differs"

# An unprivileged user, an existing writable output in a read-only folder.
as_user=()
if [ "$(id -u)" = 0 ]; then
  if command -v setpriv > /dev/null && setpriv --reuid=65534 --regid=65534 --clear-groups test -x "$pairflip"; then
    as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  else
    as_user=(skip)
  fi
fi
if [ "${as_user[0]:-}" = skip ]; then
  echo "the read-only folder part is skipped: cannot run as nobody"
else
  mkdir ro
  echo "earlier text" > ro/flipped.txt
  chmod 666 ro/flipped.txt
  chmod a+rx . && chmod a+r matched.txt
  chmod 555 ro
  "${as_user[@]}" "$pairflip" matched.txt ro/flipped.txt > /dev/null 2> ro_err || bad "pairflip into a read-only folder: status $? ($(cat ro_err))"
  cmp -s ro/flipped.txt flipped.full || bad "pairflip into a read-only folder: output differs"
  [ "$(ls -A ro)" = flipped.txt ] || bad "read-only folder holds $(ls -A ro)"
fi

[ "$fail" = 0 ] && echo "ok: killed runs left earlier or complete outputs; in-place outputs written"
exit $fail
