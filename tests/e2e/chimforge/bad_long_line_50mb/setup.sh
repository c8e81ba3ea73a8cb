. "$(dirname "${BASH_SOURCE[0]}")/../fixture_bad_inputs/common.sh"
# A line of 50 MB in every input, each where it is read but not written:
# a fusion naming an unknown gene, an exon of a gene no fusion uses, a read
# on a chromosome without fusion genes, and the last sequence line of chr2.
big=$(mktemp); head -c 50000000 /dev/zero | tr "\0" A > "$big"
{ printf "F9\tgenic\tGX--GY\t"; cat "$big"; printf ",\tGB,\tchr1-chr2\t250\t450\t5\t2\t+-\n"; } >> fusions.txt
{ printf "3\tprotein_coding\texon\t10\t20\t.\t+\t.\tgene_id \"G6\"; transcript_id \"TL1\"; exon_number \"1\"; gene_name \"GL\"; transcript_name \""; cat "$big"; printf "\";\n"; } >> genes.gtf
{ printf "s10/1\t0\tchr3\t100\t60\t50000000M\t*\t0\t0\t"; cat "$big"; printf "\t"; cat "$big"; printf "\tNM:i:0\n"; } >> reads.sam
{ cat "$big"; echo; } >> chroms/chr2.fa
rm -f "$big"
