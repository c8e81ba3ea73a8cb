# Texts whose 32-bit value is negative are refused with that value named,
# before any step: nothing on standard output, no file created.
set -u
bin=$1
fail=0
while IFS='|' read -r text value; do
  d=$(mktemp -d "${TMPDIR:-/tmp}/negext.XXXXXX")
  cp fusions.txt genes.gtf "$d/"
  out=$(cd "$d" && "$bin" fusions.txt "$text" reads.sam out.sam genes.gtf fusion_genes.gtf chroms fusion_genes.fa fusion_genes.profile 2>"$d.err"); status=$?
  err=$(cat "$d.err")
  want="chimforge: extend_length '$text' gives the negative length $value; nothing was run"
  files=$(cd "$d" && ls -A | sort | tr '\n' ' ')
  if [ "$status" != 1 ] || [ -n "$out" ] || [ "$err" != "$want" ] || [ "$files" != "fusions.txt genes.gtf " ]; then
    echo "'$text': status $status, stdout '$out', stderr '$err', files '$files'"
    fail=1
  fi
  rm -rf "$d" "$d.err"
done <<'TABLE'
4294967295|-1
2147483648|-2147483648
 -1kb|-1
99999999999999999999|-1
TABLE
exit $fail
