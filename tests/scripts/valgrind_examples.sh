#!/usr/bin/env bash
# valgrind_examples.sh BUILD_DIR SOURCE_DIR
#
# Runs examples/run.sh with chimforge under valgrind memcheck, and pairflip
# on a small file: no memory error and no lost block (definite or indirect)
# may be reported, and the example outputs must match their goldens. Blocks
# still reachable at exit are expected: chimforge ends without freeing its
# containers one by one. Skipped (125) without valgrind
# and in a sanitizer build.
set -u
. "$(dirname "$0")/lib/prelude.sh" "$@"
command -v valgrind >/dev/null || { echo "skipped: valgrind is missing"; exit 125; }
# AddressSanitizer and valgrind cannot watch the same process.
plain_build_only
work=$(mktemp -d "${TMPDIR:-/tmp}/valgrind.XXXXXX")
trap 'rm -rf "$work"' EXIT

vg=(valgrind --tool=memcheck --leak-check=full --show-leak-kinds=definite,indirect --errors-for-leak-kinds=definite,indirect --error-exitcode=99)

# A stand-in for the binary, so that run.sh itself is what runs.
cat > "$work/chimforge" <<WRAP
#!/usr/bin/env bash
exec ${vg[*]} --log-file="$work/memcheck.log" "$build/src/chimforge/chimforge" "\$@"
WRAP
chmod +x "$work/chimforge"

fail=0
bash "$src/examples/run.sh" "$work/chimforge" "$work/out" > "$work/stdout" 2> "$work/stderr"
status=$?
if [ "$status" != 0 ]; then echo "FAIL: run.sh ended with status $status"; cat "$work/stderr" "$work/memcheck.log"; fail=1; fi
grep -q "ERROR SUMMARY: 0 errors" "$work/memcheck.log" || { echo "FAIL: memcheck on chimforge:"; cat "$work/memcheck.log"; fail=1; }
golden=$src/tests/e2e/chimforge/convert_example/expected/files
for f in "$golden"/*; do
  cmp -s "$f" "$work/out/$(basename "$f")" || { echo "FAIL: $(basename "$f") differs from its golden"; fail=1; }
done

printf 'A\t1\t----\t----\tB\t2 \nno separator\n\nC\t----\t----\tD\n' > "$work/matched.txt"
"${vg[@]}" --log-file="$work/memcheck_pairflip.log" "$build/src/pairflip/pairflip" "$work/matched.txt" \
  "$work/swapped.txt" 2> /dev/null
status=$?
if [ "$status" != 0 ] || ! grep -q "ERROR SUMMARY: 0 errors" "$work/memcheck_pairflip.log"; then
  echo "FAIL: memcheck on pairflip (status $status):"
  cat "$work/memcheck_pairflip.log"
  fail=1
fi
[ "$fail" = 0 ] && echo "ok: memcheck clean on the example run and on pairflip; $(grep -h 'total heap usage' "$work"/memcheck*.log | sed 's/.*total/total/' | tr '\n' ';')"
exit $fail
