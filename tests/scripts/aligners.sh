#!/usr/bin/env bash
# The example's reads aligned by real aligners, given to chimforge as the
# aligners wrote them:
#  - hisat2 and STAR (asked for NM and MD) each write both mates under one
#    read name, with NM after other tags; as SAM and as BAM, the lifted
#    records equal those of the same alignments with "/1" "/2" appended to
#    the names and NM moved to the first optional column, apart from the
#    names and the 0x40/0x80 bits;
#  - `samtools calmd` against the fusion gene sequences recomputes the NM of
#    every lifted record (all are plain: the aligners write no fusion lines);
#  - `samtools view -f 0x80 -c` counts one second mate per written pair;
#  - single-end reads under SRA names (SRR1.1, SRR1.2) lose no read;
#  - the example's genome and SAM renamed the Ensembl way (1, 2, X), the
#    genome given as one FASTA, lift the records of the chr-named run;
#  - alignments on references of another genome give the line that says so.
# Runs in the plain build only (the sanitizer build skips it), and is
# skipped (125) when an aligner or samtools is missing.
# Usage: aligners.sh BUILD_DIR SOURCE_DIR
set -eu
. "$(dirname "$0")/lib/prelude.sh" "$@"
plain_build_only
need_tools hisat2 hisat2-build STAR samtools python3
bin=$build/src/chimforge/chimforge
enter_work_dir aligners
fail=0
die() { echo "FAIL: $*"; fail=1; }
ex=$src/examples
cat "$ex"/chroms/*.fa > genome.fa

# The reads of the example's read pairs as sequenced: every mate of a pair
# whose both mates have a primary plain line, turned back to the read's own
# strand.
python3 - "$ex/reads.sam" <<'EOF'
import sys
comp = str.maketrans("ACGTNacgtn", "TGCANtgcan")
reads = {}
for line in open(sys.argv[1]):
    if line.startswith("@"):
        continue
    f = line.rstrip("\n").split("\t")
    if f[2] in ("+", "-") or not f[1].isdigit():
        continue
    flag = int(f[1])
    if flag & 0x900 or not flag & 0xc0:
        continue
    mate = 1 if flag & 0x40 else 2
    seq, qual = f[9], f[10]
    if flag & 0x10:
        seq, qual = seq.translate(comp)[::-1], qual[::-1]
    reads.setdefault(f[0], {}).setdefault(mate, (seq, qual))
with open("reads_1.fq", "w") as r1, open("reads_2.fq", "w") as r2:
    for name, mates in reads.items():
        if 1 in mates and 2 in mates:
            for out, m in ((r1, 1), (r2, 2)):
                out.write("@%s\n%s\n+\n%s\n" % (name, mates[m][0], mates[m][1]))
EOF

hisat2-build -q genome.fa hisat_index > /dev/null 2>&1
hisat2 -x hisat_index -1 reads_1.fq -2 reads_2.fq -S hisat.sam 2> hisat.log || { cat hisat.log; exit 1; }
mkdir star_index
STAR --runMode genomeGenerate --genomeDir star_index --genomeFastaFiles genome.fa --genomeSAindexNbases 8 \
  --outFileNamePrefix star_index/ > star_index.log 2>&1 || { cat star_index.log; exit 1; }
STAR --genomeDir star_index --readFilesIn reads_1.fq reads_2.fq --outSAMattributes NH HI AS nM NM MD \
  --outFileNamePrefix star_ > star.log 2>&1 || { cat star.log; exit 1; }
mv star_Aligned.out.sam star.sam

# Names suffixed by mate and NM moved first: the reading of the classic form.
suffixed() {
  python3 - "$1" <<'EOF'
import sys
for line in open(sys.argv[1]):
    if line.startswith("@"):
        sys.stdout.write(line)
        continue
    f = line.rstrip("\n").split("\t")
    f[0] += "/1" if int(f[1]) & 0x40 else "/2"
    tags = f[11:]
    nm = [t for t in tags if t.startswith("NM:i:")][:1]
    print("\t".join(f[:11] + nm + [t for t in tags if t not in nm]))
EOF
}
# The records without header, names without a mate suffix and FLAG without
# 0x40/0x80.
records() {
  awk 'BEGIN { FS = OFS = "\t" } /^@/ { next }
       { sub(/\/[12]$/, "", $1); f = $2 % 256; if (f >= 128) $2 -= 128; if (f % 128 >= 64) $2 -= 64; print }' "$1"
}
run() {  # run NAME SAM [GENOME]: outputs in NAME/
  mkdir -p "$1"
  "$bin" "$ex/fusions.txt" 300 "$2" "$1/out.sam" "$ex/annotation.gtf" "$1/out.gtf" "${3:-$ex/chroms}" \
    "$1/out.fa" "$1/out.profile" > "$1/stdout" 2> "$1/stderr" || die "$1: status $?"
}

for aligner in hisat star; do
  n=$(grep -vc '^@' "$aligner.sam" || true)
  grep -v '^@' "$aligner.sam" | awk -F'\t' '$12 ~ /^NM:i:/ { k++ } END { exit k > 0 }' ||
    die "$aligner: NM stands first on some line; the test needs the aligner's own order"
  suffixed "$aligner.sam" > "$aligner.suffixed.sam"
  samtools view -b -o "$aligner.bam" "$aligner.sam"
  run "$aligner" "$aligner.sam"
  run "$aligner-bam" "$aligner.bam"
  run "$aligner-suffixed" "$aligner.suffixed.sam"
  lifted=$(grep -vc '^@' "$aligner/out.sam" || true)
  echo "$aligner: $n alignments, $lifted lifted records"
  [ "$lifted" -ge 1000 ] || die "$aligner: only $lifted of $n alignments lifted"
  cmp -s <(records "$aligner/out.sam") <(records "$aligner-suffixed/out.sam") ||
    die "$aligner: the lifted records differ from those of the suffixed names"
  cmp -s "$aligner/out.sam" "$aligner-bam/out.sam" || die "$aligner: BAM input gives other records than SAM"
  # Each written pair: one first and one second mate.
  pairs=$(samtools view -c -f 0x1 "$aligner/out.sam")
  seconds=$(samtools view -c -f 0x80 "$aligner/out.sam")
  firsts=$(samtools view -c -f 0x40 "$aligner/out.sam")
  [ "$pairs" -gt 0 ] && [ "$seconds" -eq $((pairs / 2)) ] && [ "$firsts" -eq "$seconds" ] ||
    die "$aligner: $pairs paired records, $firsts first and $seconds second mates"
  # NM as samtools recomputes it on the fusion genes.
  sed 's/^>/>chr/' "$aligner/out.fa" > "$aligner/ref.fa"
  samtools calmd "$aligner/out.sam" "$aligner/ref.fa" 2> /dev/null | grep -v '^@' | grep -o 'NM:i:[0-9]*' > calmd.nm
  grep -v '^@' "$aligner/out.sam" | cut -f12 > ours.nm
  bad=$(paste ours.nm calmd.nm | awk '$1 != $2' | wc -l)
  [ "$bad" -eq 0 ] || { die "$aligner: $bad records whose NM samtools calmd recomputes otherwise"; paste ours.nm calmd.nm | awk '$1 != $2' | head -3; }
  grep -v ' candidates built no fusion gene; their status is in ' "$aligner/stderr" | grep -q . &&
    { die "$aligner: messages on standard error"; head -3 "$aligner/stderr"; }
done

# Single-end reads under SRA's names (SRR1.1, SRR1.2, ...), whose
# neighbours differ in the last character only: each name is one read, so
# the lifted records are those of the same alignments under "/1" names.
hisat2 -x hisat_index -U reads_1.fq -S single.sam 2> single.log || { cat single.log; exit 1; }
awk 'BEGIN { FS = OFS = "\t" } /^@/ { print; next }
     { if (!($1 in id)) id[$1] = ++n; $1 = "SRR1." id[$1]; print }' single.sam > single.srr.sam
awk 'BEGIN { FS = OFS = "\t" } /^@/ { print; next }
     { if (!($1 in id)) id[$1] = ++n; $1 = "SRR1." id[$1] "/1"; print }' single.sam > single.suffixed.sam
run single single.srr.sam
run single-suffixed single.suffixed.sam
lifted=$(grep -vc '^@' single/out.sam || true)
echo "single-end: $lifted lifted records"
[ "$lifted" -ge 500 ] || die "single-end: only $lifted records lifted"
cmp -s <(records single/out.sam) <(records single-suffixed/out.sam) ||
  die "single-end: SRA names lift other records than unique names"

# Ensembl reference names: the genome as one FASTA and the SAM renamed.
sed 's/^>chr/>/' genome.fa > ensembl.fa
sed -E '/^@/ s/SN:chr/SN:/; /^@/! s/\tchr([0-9XYM]+)\t/\t\1\t/g; /^@/! s/\tchr([0-9XYM]+)\t/\t\1\t/g;
        /^@/! s/(SA:Z:|;)chr([0-9XYM]+),/\1\2,/g' \
  "$ex/reads.sam" > ensembl.sam
grep -q $'\tchr[12X]\t' ensembl.sam && die "ensembl.sam still names chr references"
run ucsc "$ex/reads.sam" genome.fa
run ensembl ensembl.sam ensembl.fa
for f in out.sam out.fa out.gtf out.profile; do
  cmp -s "ucsc/$f" "ensembl/$f" || die "Ensembl names: $f differs from the chr-named run"
done
lifted=$(grep -vc '^@' ensembl/out.sam || true)
[ "$lifted" -ge 1000 ] || die "Ensembl names: only $lifted records lifted"

# References of no fusion gene: one line says so, the run still ends well.
sed -E '/^@/! s/\tchr([0-9XYM]+)\t/\tscaffold_\1\t/g' hisat.sam > other.sam
run other other.sam
grep -vq '^@' other/out.sam && die "other genome: records were lifted"
grep -qx "chimforge: other.sam: no alignment lies on a chromosome of the fusion genes (the alignments name references like 'scaffold_X', the fusion genes lie on 'chr1'); check that the alignments and the annotation are of one genome" other/stderr ||
  { die "other genome: no line about the references"; cat other/stderr; }

exit $fail
