# The same run on the native annotation of the example: the fusion gene
# sequences, the profile and the converted SAM are byte for byte the same,
# and the fusion gene annotation places the same exons, each line keeping the
# source (column 2) and the attributes (column 9) of its GENCODE line.
bin=$1
ex=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../../../examples" && pwd)
mkdir native
"$bin" fusions.txt 300 reads.sam native/fusion_genes.sam "$ex/annotation.gtf" native/fusion_genes.gtf chroms \
  native/fusion_genes.fa native/fusion_genes.profile > /dev/null || exit 1
status=0
for f in fusion_genes.fa fusion_genes.fa.fai fusion_genes.profile fusion_genes.sam; do
  cmp "native/$f" "$f" || status=1
done
placed() { awk -F'\t' 'BEGIN { OFS = "\t" } { $2 = ""; $9 = ""; print }' "$1"; }
cmp <(placed native/fusion_genes.gtf) <(placed fusion_genes.gtf) || status=1
# Column 9 of every line is the one of the GENCODE exon line it comes from.
awk -F'\t' 'NR == FNR { if ($3 == "exon") src[$2 "\t" $9] = 1; next }
  !(($2 "\t" $9) in src) { print "not from gencode.gtf: " $0; bad = 1 } END { exit bad }' gencode.gtf fusion_genes.gtf || status=1
exit $status
