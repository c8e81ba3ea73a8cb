#!/usr/bin/env bash
# The man page and the --help text of every program built say the same
# things as the program: for each of chimforge, pairflip and chimview that
# the build holds,
#  - --help starts with the usage line the program prints without
#    arguments, and every name of that line is explained in --help and in
#    the man page;
#  - every environment variable the program's sources or the library read
#    (getenv) is named in --help and in the man page;
#  - the man page configured into BUILD/man renders with `man -l` without a
#    formatter warning, and its header carries the version --version prints.
# Usage: install_man_pages.sh BUILD_DIR SOURCE_DIR
set -u
. "$(dirname "$0")/lib/prelude.sh" "$@"
command -v man >/dev/null || { echo "FAIL: man is not installed (Debian package man-db)"; exit 1; }
fail=0
bad() { echo "FAIL: $*"; fail=1; }
env_names() { grep -rhoE 'getenv\("[A-Za-z_][A-Za-z0-9_]*"\)' "$@" 2>/dev/null | sed 's/getenv("\(.*\)")/\1/' | sort -u; }
checked=0
for prog in chimforge pairflip chimview; do
  bin=$build/src/$prog/$prog
  [ -x "$bin" ] || continue
  checked=$((checked + 1))
  page=$build/man/$prog.1
  [ -f "$page" ] || { bad "$prog: no man page $page"; continue; }
  help=$("$bin" --help) || bad "$prog --help: status $?"
  usage=$("$bin" < /dev/null 2>/dev/null)
  [ "$(head -n 1 <<< "$help")" = "$usage" ] || bad "$prog --help does not start with its usage line '$usage'"
  body=$(tail -n +2 <<< "$help")
  for word in $usage; do
    grep -qw -- "$word" <<< "$body" || bad "$prog --help does not explain '$word'"
    grep -qw -- "$word" "$page" || bad "the man page of $prog does not explain '$word'"
  done
  for name in $(env_names "$src/src/$prog" "$src/src/lib"); do
    grep -qw -- "$name" <<< "$body" || bad "$prog --help does not name $name, which $prog reads"
    grep -qw -- "$name" "$page" || bad "the man page of $prog does not name $name, which $prog reads"
  done
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || bad "the man page of $prog: $warnings"
  version=$("$bin" --version | cut -d' ' -f2)
  grep -q "^\.TH .* \"chimforge $version\"" "$page" || bad "the man page of $prog does not carry version $version"
done
[ "$checked" -ge 2 ] || bad "only $checked programs found under $build/src"
exit $fail
