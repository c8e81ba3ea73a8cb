# --version and --help answer only as the only argument: --version prints
# one line "pairflip VERSION (htslib X.Y)" with status 0 and creates no
# file; a lone other word prints the usage line with status 0, and with two
# arguments "--version" is an input file like any other.
set -u
bin=$1
fail=0
d=$(mktemp -d "${TMPDIR:-/tmp}/info.XXXXXX")
trap 'rm -rf "$d" "$d.err"' EXIT
report() { echo "$1: status $status, stdout '$out', files '$(ls -A "$d")', stderr: $(cat "$d.err")"; fail=1; }

out=$(cd "$d" && "$bin" --version 2>"$d.err"); status=$?
if [ "$status" != 0 ] || ! [[ "$out" =~ ^pairflip\ [0-9]+\.[0-9]+\.[0-9]+\ \(htslib\ [0-9]+\.[0-9]+[^\ \(\)]*\)$ ]] ||
   [ -s "$d.err" ] || [ -n "$(ls -A "$d")" ]; then report "--version"; fi

out=$(cd "$d" && "$bin" --versions 2>"$d.err"); status=$?
if [ "$status" != 0 ] || [ "$out" != "in_matched_fusions output_swapped_fusions" ] || [ -s "$d.err" ] ||
   [ -n "$(ls -A "$d")" ]; then report "--versions"; fi

out=$(cd "$d" && "$bin" --version out.txt 2>"$d.err"); status=$?
if [ "$status" != 1 ] || [ "$out" != "can't open file --version" ] || [ -s "$d.err" ] ||
   [ "$(ls -A "$d")" != out.txt ] || [ -s "$d/out.txt" ]; then report "--version out.txt"; fi
exit $fail
