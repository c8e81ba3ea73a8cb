# The same run on the native candidate file of the example: the fusion gene
# sequences, their annotation and the converted SAM are byte for byte the same.
bin=$1
ex=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../../../examples" && pwd)
mkdir native
"$bin" "$ex/fusions.txt" 300 reads.sam native/fusion_genes.sam annotation.gtf native/fusion_genes.gtf chroms \
  native/fusion_genes.fa native/fusion_genes.profile > /dev/null || exit 1
status=0
for f in fusion_genes.fa fusion_genes.fa.fai fusion_genes.gtf fusion_genes.sam; do
  cmp "native/$f" "$f" || status=1
done
exit $status
