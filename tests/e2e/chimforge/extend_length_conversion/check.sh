# The gene spans 1000..2000, so its widened span is 1000 + 2 * extend_length.
set -u
bin=$1
fail=0
while IFS='|' read -r text span; do
  d=$(mktemp -d "${TMPDIR:-/tmp}/ext.XXXXXX")
  cp fusions.txt genes.gtf "$d/"
  got=$(cd "$d" && "$bin" fusions.txt "$text" reads.sam out.sam genes.gtf fusion_genes.gtf chroms fusion_genes.fa fusion_genes.profile | grep '^max_gene_len:')
  if [ "$got" != "max_gene_len:$span" ]; then echo "'$text': got '$got', want max_gene_len:$span"; fail=1; fi
  rm -rf "$d"
done <<'TABLE'
100|1200
abc|1000
 +7|1014
0|1000
4294967396|1200
TABLE
exit $fail
