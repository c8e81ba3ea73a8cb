#!/usr/bin/env bash
# pairflip_stream.sh BUILD_DIR SOURCE_DIR [MEGABYTES]
#
# Streams a generated matched-fusions file (50 MB by default) through
# pairflip. The output and the standard error must equal an awk rendering of
# the exchange, and the peak resident memory must not grow with the input:
# it is compared with a run on a tiny file. Exits 125 (skipped) when
# /usr/bin/time is missing.
set -eu
build=$(cd "$1" && pwd)
mb=${3:-50}
bin=$build/src/pairflip/pairflip
tm=/usr/bin/time
if [ ! -x "$tm" ]; then echo "skipped: $tm is missing"; exit 125; fi
if [ ! -x "$bin" ]; then echo "FAIL: no binary at $bin"; exit 1; fi
export LC_ALL=C
work=$(mktemp -d "${TMPDIR:-/tmp}/pairflip_stream.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

# About 100 bytes a line. Among ordinary lines: trailing blanks and tabs on
# either record, empty right records, a second separator, carriage returns,
# empty lines, and now and then a line without a separator.
awk -v bytes=$((mb * 1000000)) 'BEGIN {
  sep = "\t----\t----\t"
  for (i = 1; total < bytes; i++) {
    left = "chr" (i % 23 + 1) "\t" (i * 7919 % 100000000) "\t+\tGENE" i "\t" (i % 97)
    right = "chr" (i % 19 + 1) "\t" (i * 104729 % 100000000) "\t-\tPARTNER" i "\t" (i % 89)
    if (i % 5 == 0) left = left "  "
    if (i % 7 == 0) right = right " \t"
    if (i % 19 == 0) right = (i % 2) ? "" : " \t "
    if (i % 17 == 0) right = right sep "EXTRA" i
    if (i % 11 == 0) right = right "\r"
    if (i % 13 == 0) line = ""
    else if (i % 100003 == 0) line = left "\tno separator here"
    else line = left sep right
    print line
    total += length(line) + 1
  }
}' > in.txt

# The reference exchange, and the report for each line without a separator.
awk 'BEGIN { sep = "\t----\t----\t" }
  $0 == "" { next }
  {
    i = index($0, sep)
    if (i == 0) {
      print
      print "pairflip: in.txt:" NR ": no separator; line copied unchanged" > "expected.err"
      next
    }
    # A final carriage return is the line ending: it ends the swapped line.
    line = $0
    cr = ""
    if (sub(/\r$/, "", line)) cr = "\r"
    i = index(line, sep)
    right = substr(line, i + length(sep))
    sub(/[ \t]+$/, "", right)
    print right sep substr(line, 1, i - 1) cr
  }' in.txt > expected.txt
[ -f expected.err ] || : > expected.err

printf 'A\t----\t----\tB\n' > tiny.txt
fail=0
"$tm" -f %M -o tiny.rss "$bin" tiny.txt tiny.out || { echo "FAIL: tiny run ended with status $?"; fail=1; }
start=$(date +%s.%N)
"$tm" -f %M -o big.rss "$bin" in.txt out.txt 2> actual.err || { echo "FAIL: run ended with status $?"; fail=1; }
end=$(date +%s.%N)
if ! cmp -s expected.txt out.txt; then
  echo "FAIL: output differs from the awk reference"
  cmp expected.txt out.txt || true
  fail=1
fi
if ! cmp -s expected.err actual.err; then
  echo "FAIL: standard error differs from the expected reports"
  diff expected.err actual.err | head -n 10 || true
  fail=1
fi

tiny_kb=$(tail -n 1 tiny.rss)
big_kb=$(tail -n 1 big.rss)
in_bytes=$(stat -c %s in.txt)
awk -v b="$in_bytes" -v s="$start" -v e="$end" -v t="$tiny_kb" -v k="$big_kb" 'BEGIN {
  printf "input %.1f MB in %.2f s (%.0f MB/s); peak RSS %d kB (tiny input: %d kB)\n",
         b / 1e6, e - s, b / 1e6 / (e - s + 1e-9), k, t }'
# Constant memory: the large run may use no more than a few MB over the tiny one.
if [ "$big_kb" -gt $((tiny_kb + 8192)) ]; then
  echo "FAIL: peak RSS grew from $tiny_kb kB to $big_kb kB with the input size"
  fail=1
fi
# Without sanitizers the whole run fits in a small fixed budget.
if ! grep -q '^CHIMFORGE_SANITIZE:BOOL=ON' "$build/CMakeCache.txt" 2>/dev/null &&
   [ "$big_kb" -gt 20480 ]; then
  echo "FAIL: peak RSS $big_kb kB exceeds 20 MB"
  fail=1
fi
exit $fail
