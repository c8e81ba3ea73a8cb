# Every count from 2 to 8 arguments prints the usage line, exits with 1 and
# creates no file, even when the inputs exist.
set -u
bin=$1
all=(fusions.txt 100 reads.sam out.sam genes.gtf fusion_genes.gtf chroms fusion_genes.fa)
usage="fusionjunc extend_length sam_file output_sam_file gene_file output_gene_file chromdir outout_junc_seq_file"
fail=0
for n in 2 3 4 5 6 7 8; do
  d=$(mktemp -d "${TMPDIR:-/tmp}/usage.XXXXXX")
  printf 'x\tintergenic\tA,\tB,\tchr1-chr2\t5\t6\tx\ty\t+-\n' > "$d/fusions.txt"
  printf '1\tprotein_coding\texon\t1\t2\t.\t+\t.\tgene_id "G"; transcript_id "T"; exon_number "1"; gene_name "A"; transcript_name "A-1";\n' > "$d/genes.gtf"
  out=$(cd "$d" && "$bin" "${all[@]:0:$n}" 2>"$d.err"); status=$?
  files=$(cd "$d" && ls -A | sort | tr '\n' ' ')
  if [ "$status" != 1 ] || [ "$out" != "$usage" ] || [ -s "$d.err" ] || [ "$files" != "fusions.txt genes.gtf " ]; then
    echo "$n arguments: status $status, stdout '$out', files '$files', stderr: $(cat "$d.err")"
    fail=1
  fi
  rm -rf "$d" "$d.err"
done
exit $fail
