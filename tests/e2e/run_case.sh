#!/usr/bin/env bash
# Runs one end-to-end case: run_case.sh BINARY CASE_DIR [VAR=VALUE...]
# (the binary runs with the VAR=VALUE settings in its environment)
#
# CASE_DIR/args            the arguments, one per line
# CASE_DIR/in/             input files, copied into a fresh working directory
# CASE_DIR/setup.sh        optional, run in the working directory before the binary
# CASE_DIR/expected/status exit status (0 when absent)
# CASE_DIR/expected/stdout standard output (empty when absent)
# CASE_DIR/expected/stderr standard error (empty when absent)
# CASE_DIR/expected/files/ every file the run creates or changes, byte for byte;
#                          a file created but not listed is a failure
# CASE_DIR/check.sh        optional extra checks, run in the working directory
#
# UPDATE_GOLDEN=1 writes the actual results into expected/ (old files kept as
# NAME.old) so that the difference can be reviewed before it is committed.
set -u
bin=$1
case_dir=$(cd "$2" && pwd)
shift 2
settings=("$@")
exp=$case_dir/expected
work=$(mktemp -d "${TMPDIR:-/tmp}/e2e.XXXXXX")
out=$(mktemp -d "${TMPDIR:-/tmp}/e2e-out.XXXXXX")
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT

if [ -d "$case_dir/in" ]; then cp -a "$case_dir/in/." "$work/"; fi
if [ -f "$case_dir/setup.sh" ]; then (cd "$work" && bash "$case_dir/setup.sh") || { echo "setup failed"; exit 1; }; fi
(cd "$work" && find . -type f -o -type l | sort) > "$out/before"
listing() { (cd "$work" && find . -type f -exec md5sum {} + 2>/dev/null | awk '{print substr($2, 3) " " $1}' | LC_ALL=C sort); }
listing > "$out/before.md5"

args=()
if [ -s "$case_dir/args" ]; then mapfile -t args < "$case_dir/args"; fi
(cd "$work" && env ${settings[@]+"${settings[@]}"} "$bin" "${args[@]}" > "$out/stdout" 2> "$out/stderr" < /dev/null)
status=$?
echo "$status" > "$out/status"

fail=0
compare() {  # compare EXPECTED ACTUAL LABEL
  if ! cmp -s "$1" "$2"; then
    echo "MISMATCH: $3"
    diff -u "$1" "$2" | head -n 40
    fail=1
  fi
}
update() {  # update ACTUAL EXPECTED
  mkdir -p "$(dirname "$2")"
  if [ -f "$2" ] && ! cmp -s "$1" "$2"; then cp "$2" "$2.old"; echo "updated $2 (old kept as $2.old)"; fi
  cp "$1" "$2"
}

# Files the run created or changed.
listing > "$out/after.md5"
changed=$(LC_ALL=C comm -13 "$out/before.md5" "$out/after.md5" | sed 's/ [0-9a-f]*$//' | LC_ALL=C sort -u)

if [ "${UPDATE_GOLDEN:-}" = 1 ]; then
  [ "$status" = 0 ] && rm -f "$exp/status" || update "$out/status" "$exp/status"
  for s in stdout stderr; do
    if [ -s "$out/$s" ]; then update "$out/$s" "$exp/$s"; else rm -f "$exp/$s"; fi
  done
  rm -rf "$exp/files"
  for f in $changed; do update "$work/$f" "$exp/files/$f"; done
  exit 0
fi

printf '%s\n' "$(cat "$exp/status" 2>/dev/null || echo 0)" > "$out/status.exp"
compare "$out/status.exp" "$out/status" "exit status"
for s in stdout stderr; do
  if [ -f "$exp/$s" ]; then compare "$exp/$s" "$out/$s" "$s"
  elif [ -s "$out/$s" ]; then echo "MISMATCH: unexpected $s:"; head -n 20 "$out/$s"; fail=1; fi
done
if [ -d "$exp/files" ]; then
  while IFS= read -r f; do
    f=${f#./}
    if [ -f "$work/$f" ]; then compare "$exp/files/$f" "$work/$f" "file $f"
    else echo "MISSING: file $f was not written"; fail=1; fi
  done < <(cd "$exp/files" && find . -type f | sort)
fi
for f in $changed; do
  if [ ! -f "$exp/files/$f" ]; then echo "UNEXPECTED: file $f was written"; fail=1; fi
done
if [ -f "$case_dir/check.sh" ]; then
  (cd "$work" && bash "$case_dir/check.sh" "$bin") || { echo "MISMATCH: check.sh failed"; fail=1; }
fi
if [ "$fail" != 0 ]; then
  keep=$(mktemp -d "${TMPDIR:-/tmp}/e2e-failed.XXXXXX")
  cp -a "$work/." "$keep/" 2>/dev/null; cp "$out"/stdout "$out"/stderr "$keep/" 2>/dev/null
  echo "actual outputs kept in $keep"
fi
rm -rf "$out"
exit $fail
