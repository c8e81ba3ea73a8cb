#!/usr/bin/env bash
# bad_read_only_folder.sh BUILD_DIR SOURCE_DIR
#
# Outputs in a read-only folder: each tool must report the file it cannot
# create and end with status 1. Root ignores permission bits, so as root the
# programs run as the user nobody (setpriv); skipped (125) when that is not
# possible.
set -u
. "$(dirname "$0")/lib/prelude.sh" "$@"
chimforge=$build/src/chimforge/chimforge
pairflip=$build/src/pairflip/pairflip
work=$(mktemp -d "${TMPDIR:-/tmp}/read_only.XXXXXX")
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
cd "$work"

as_user=()
if [ "$(id -u)" = 0 ]; then
  if ! command -v setpriv >/dev/null || ! setpriv --reuid=65534 --regid=65534 --clear-groups test -x "$chimforge"; then
    echo "skipped: running as root and cannot run the programs as nobody"
    exit 125
  fi
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi

cp -a "$src/tests/e2e/chimforge/fixture_bad_inputs/." .
printf 'A\t----\t----\tB\n' > matched.txt
mkdir ro
chmod -R a+rX .
chmod 777 .  # after the copy, which gives the folder the fixture's mode
chmod 555 ro

fail=0
check() {  # check LABEL STATUS_WANTED STDERR_WANTED STATUS STDERR_FILE
  if [ "$4" != "$2" ] || ! printf '%s\n' "$3" | cmp -s - "$5"; then
    echo "FAIL: $1: status $4 (want $2), standard error:"
    cat "$5"
    fail=1
  fi
}

"${as_user[@]}" "$chimforge" fusions.txt 10 reads.sam ro/out.sam genes.gtf fusion_genes.gtf chroms fusion_genes.fa \
  fusion_genes.profile > /dev/null 2> err1
check "chimforge output SAM" 1 "chimforge: ro/out.sam: cannot create file: Permission denied" $? err1

"${as_user[@]}" "$chimforge" fusions.txt 10 reads.sam out.sam genes.gtf ro/fusion_genes.gtf chroms fusion_genes.fa \
  fusion_genes.profile > /dev/null 2> err2
check "chimforge annotation output" 1 "chimforge: ro/fusion_genes.gtf.notchrgenes: cannot create file: Permission denied" $? err2

"${as_user[@]}" "$pairflip" matched.txt ro/out.txt > /dev/null 2> err3
check "pairflip output" 1 "pairflip: ro/out.txt: cannot create file: Permission denied" $? err3

[ -z "$(ls ro)" ] || { echo "FAIL: files were created in the read-only folder: $(ls ro)"; fail=1; }
[ "$fail" = 0 ] && echo "ok: every output in a read-only folder was refused with status 1"
exit $fail
