#!/usr/bin/env bash
# real_gtf.sh LINES OUT [SEED]
#
# Writes an annotation of about LINES lines in the layout chimforge reads,
# with the line shapes of a whole-genome annotation as Ensembl shipped it
# for GRCh37 (chromosome names without "chr", the biotype in column 2):
# genes of several transcripts of up to 30 exons, protein-coding
# transcripts with a CDS line beside most exons (protein_id at the end) and
# start and stop codon lines, some exon lines ending with exon_id, long
# ENSG/ENST/ENSP/ENSE identifiers, gene names such as real ones have
# (RP11-34P13.7, AC012345.6, SNORD115-23, OR4F5), pseudogenes, lincRNA,
# antisense and the like, and the header lines. The native reader takes the
# CDS and codon lines as exons too, as it does in a real annotation. Unlike
# gen_data's annotation, whose lines are short and uniform, these lines
# average about 190 bytes, as a real one's do (about 170). The same arguments give the
# same bytes.
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 LINES OUT [SEED]" >&2; exit 2; }
LC_ALL=C awk -v want="$1" -v seed="${3:-1}" '
function rnd(n) { return int(rand() * n) }
function pick(list,   a, n) { n = split(list, a, " "); return a[1 + rnd(n)] }
function name(   k) {
  k = rnd(10)
  if (k < 4) return sprintf("%s%s%d", pick("A B C D E F G H K L M N P R S T U Z"), pick("BC CD KR LR NF RP SL TM ZN DC PP RN XR"), 1 + rnd(40))
  if (k < 6) return sprintf("RP%d-%d%s%d.%d", 1 + rnd(13), 1 + rnd(999), pick("A B C D E F G H I J K L M N O P"), 1 + rnd(24), 1 + rnd(9))
  if (k < 7) return sprintf("AC%06d.%d", rnd(250000), 1 + rnd(9))
  if (k < 8) return sprintf("SNORD%d-%d", 100 + rnd(30), 1 + rnd(50))
  if (k < 9) return sprintf("OR%d%s%d", 1 + rnd(14), pick("A B C D E F G H J K L M N"), 1 + rnd(20))
  return sprintf("LINC%05d", rnd(2000))
}
function attrs(tid, exn, gname, tname) {
  return sprintf("gene_id \"ENSG%011d\"; transcript_id \"ENST%011d\"; exon_number \"%d\"; gene_name \"%s\"; transcript_name \"%s\";", gid, tid, exn, gname, tname)
}
BEGIN {
  srand(seed)
  OFS = "\t"
  print "#!genome-build GRCh37.p13"
  print "#!genome-version GRCh37"
  print "#!genome-date 2009-02"
  print "#!genome-build-accession NCBI:GCA_000001405.14"
  print "#!genebuild-last-updated 2013-09"
  split("1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 X Y MT", chroms, " ")
  n = 0; gid = 0; tid = 0; pid = 0; eid = 0; pos = 11869; c = 1
  while (n < want) {
    gid += 1 + rnd(40)
    k = rnd(100)
    biotype = k < 45 ? "protein_coding" : k < 60 ? "processed_transcript" : k < 72 ? "lincRNA" : k < 80 ? "antisense" : k < 88 ? "processed_pseudogene" : k < 93 ? "unprocessed_pseudogene" : k < 97 ? "miRNA" : "snRNA"
    gname = name()
    strand = rnd(2) ? "+" : "-"
    nt = biotype == "protein_coding" ? 1 + rnd(8) : 1 + rnd(3)
    gstart = pos
    for (t = 1; t <= nt; t++) {
      tid += 1 + rnd(30)
      tname = sprintf("%s-%03d", gname, t)
      tbio = (biotype == "protein_coding" && t > 1 && rnd(3) == 0) ? pick("retained_intron nonsense_mediated_decay processed_transcript") : biotype
      ne = tbio ~ /RNA$|pseudogene/ ? 1 + rnd(2) : 1 + rnd(rnd(2) ? 12 : 30)
      coding = tbio == "protein_coding" || tbio == "nonsense_mediated_decay"
      if (coding) pid += 1 + rnd(30)
      s = gstart + rnd(2000)
      for (e = 1; e <= ne; e++) {
        len = 40 + rnd(rnd(5) ? 250 : 3000)
        en = s + len
        eid += 1 + rnd(20)
        print chroms[c], tbio, "exon", s, en, ".", strand, ".", attrs(tid, e, gname, tname) (rnd(3) ? "" : sprintf(" exon_id \"ENSE%011d\";", eid))
        n++
        if (coding && !(e == 1 && ne > 1) && !(e == ne && ne > 2)) {
          print chroms[c], tbio, "CDS", s + (e == 1 ? 10 : 0), en - (e == ne ? 3 : 0), ".", strand, rnd(3), attrs(tid, e, gname, tname) sprintf(" protein_id \"ENSP%011d\";", pid)
          n++
          if (e == 1 || e == 2) { print chroms[c], tbio, "start_codon", s + 10, s + 12, ".", strand, "0", attrs(tid, e, gname, tname); n++ }
        }
        if (coding && e == ne) { print chroms[c], tbio, "stop_codon", en - 2, en, ".", strand, "0", attrs(tid, e, gname, tname); n++ }
        s = en + 100 + rnd(rnd(4) ? 5000 : 60000)
      }
      if (s > pos) pos = s
    }
    pos += 1000 + rnd(100000)
    if (pos > 240000000) { c = c % 25 + 1; pos = 11869 + rnd(100000) }
  }
}' > "$2"
