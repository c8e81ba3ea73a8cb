# --version and --help answer only as the only argument: --version prints
# one line "chimforge VERSION (htslib X.Y)" with status 0; every other
# command line that holds them is treated by its argument count (a lone other
# word: usage line, status 0; two to eight arguments: usage line, status 1),
# and none of them creates a file or writes on standard error.
set -u
bin=$1
usage="fusionjunc extend_length sam_file output_sam_file gene_file output_gene_file chromdir outout_junc_seq_file"
fail=0
check() {  # check EXPECTED_STATUS EXPECTED_STDOUT_REGEX ARGS...
  local want_status=$1 want_out=$2; shift 2
  local d; d=$(mktemp -d "${TMPDIR:-/tmp}/info.XXXXXX")
  out=$(cd "$d" && "$bin" "$@" 2>"$d.err"); status=$?
  if [ "$status" != "$want_status" ] || ! [[ "$out" =~ ^$want_out$ ]] || [ -s "$d.err" ] || [ -n "$(ls -A "$d")" ]; then
    echo "args '$*': status $status, stdout '$out', files '$(ls -A "$d")', stderr: $(cat "$d.err")"
    fail=1
  fi
  rm -rf "$d" "$d.err"
}
check 0 'chimforge [0-9]+\.[0-9]+\.[0-9]+ \(htslib [0-9]+\.[0-9]+[^ ()]*\)' --version
check 0 "$usage" -version
check 0 "$usage" --Version
check 0 "$usage" -h
check 0 "$usage" --helpx
check 1 "$usage" --version 100
check 1 "$usage" --help --version
check 1 "$usage" fusions.txt --help
check 1 "$usage" --version 100 reads.sam out.sam genes.gtf fusion_genes.gtf chroms fusion_genes.fa
exit $fail
