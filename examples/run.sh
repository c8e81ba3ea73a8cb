#!/usr/bin/env bash
# Runs chimforge on the example data: run.sh CHIMFORGE [OUTDIR]
# OUTDIR defaults to examples/out (not kept in git).
set -eu
bin=$1
here=$(cd "$(dirname "$0")" && pwd)
out=${2:-$here/out}
mkdir -p "$out"
bin=$(cd "$(dirname "$bin")" && pwd)/$(basename "$bin")
cd "$here"
"$bin" fusions.txt 300 reads.sam "$out/fusion_genes.sam" annotation.gtf "$out/fusion_genes.gtf" \
  chroms "$out/fusion_genes.fa" "$out/fusion_genes.profile"
echo
echo "Outputs in $out:"
echo "  fusion_genes.fa       fusion gene sequences (FASTA)"
echo "  fusion_genes.gtf      fusion gene annotation (and its side files .notchrgenes,"
echo "                        .strange_gene_type, .same_name)"
echo "  fusion_genes.profile  fusion points in fusion-gene positions"
echo "  fusion_genes.sam      the reads placed on the fusion genes"
echo "  fusion_genes.profile.evidence.tsv"
echo "                        the reads that support each candidate"
echo
echo "To look at them in IGV and in a report page:"
echo "  chimview $out/fusion_genes.fa $out/fusion_genes.gtf $out/fusion_genes.profile \\"
echo "           $out/fusion_genes.sam $out/view"
