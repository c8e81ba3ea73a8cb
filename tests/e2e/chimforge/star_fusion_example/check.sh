# The same run on the native lines of the same candidates (the example's file
# without its two intergenic ones, which a STAR-Fusion list cannot hold): the
# fusion gene sequences, their annotation and the converted SAM are byte for
# byte the same.
bin=$1
ex=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../../../examples" && pwd)
mkdir native
grep -v -e '^CF0006' -e '^CF0007' "$ex/fusions.txt" > native/fusions.txt
[ "$(grep -c '^CF' native/fusions.txt)" = 8 ] || { echo "the example's candidates changed"; exit 1; }
"$bin" native/fusions.txt 300 reads.sam native/fusion_genes.sam annotation.gtf native/fusion_genes.gtf chroms \
  native/fusion_genes.fa native/fusion_genes.profile > /dev/null || exit 1
status=0
for f in fusion_genes.fa fusion_genes.fa.fai fusion_genes.gtf fusion_genes.sam; do
  cmp "native/$f" "$f" || status=1
done
exit $status
