#!/usr/bin/env bash
# One dataset (the example's SAM records) given in every input form gives the
# same outputs:
#  - every input gzip compressed, chromosome files as NAME.fa.gz;
#  - the SAM input as BAM;
#  - the SAM input as CRAM written with MD and NM stored as they stand
#    (samtools' store_md and store_nm options), decoded with the whole-genome
#    FASTA given as the seventh argument;
#  - the SAM input as a default CRAM (which moves MD and NM to the end of
#    the line) decoded with the genome FASTA, or with the reference
#    embedded in the CRAM and the chromosome folder;
#  - the genome FASTA gives the outputs of the chromosome files;
#  - a CRAM written with samtools' default options equals what
#    `samtools view -h` makes of it;
#  - the genome FASTA's index, built by the run, equals `samtools faidx`'s;
#  - the fusion gene FASTA's index equals `samtools faidx`'s.
# Usage: input_formats.sh BUILD_DIR SOURCE_DIR; exit 125 when samtools is not
# installed.
set -eu
. "$(dirname "$0")/lib/prelude.sh" "$@"
if ! command -v samtools >/dev/null 2>&1; then
  echo "samtools is not installed; skipped"
  exit 125
fi
bin=$build/src/chimforge/chimforge
enter_work_dir input_formats
no_reference_lookup
fail=0
die() { echo "FAIL: $*"; fail=1; }

ex=$src/examples
copy_example_inputs
# The example also holds two-ended fusion lines, which BAM cannot carry.
awk -F'\t' '/^@/ || $2 ~ /^[0-9]+$/' "$ex/reads.sam" > reads.sam
cat chroms/*.fa > genome.fa

# run NAME FUSIONS SAM ANNOTATION CHROMDIR: outputs in NAME/.
run() {
  local name=$1
  mkdir -p "$name"
  if ! "$bin" "$2" 300 "$3" "$name/out.sam" "$4" "$name/out.gtf" "$5" "$name/out.fa" "$name/out.profile" \
      > "$name/stdout" 2> "$name/stderr"; then
    die "$name: the run failed"; cat "$name/stderr"
  fi
  # The example's one candidate without a fusion gene is the only line.
  if grep -v ' candidates built no fusion gene; their status is in ' "$name/stderr" | grep -q .; then
    die "$name: messages on standard error"; head "$name/stderr"
  fi
}
# same NAME: NAME's output files equal those of the plain run.
same() {
  for f in out.sam out.gtf out.gtf.notchrgenes out.gtf.strange_gene_type out.gtf.same_name out.fa out.fa.fai \
      out.profile; do
    cmp -s "plain/$f" "$1/$f" || { die "$1: $f differs from the plain run"; diff "plain/$f" "$1/$f" | head -5; }
  done
}
# The standard output with the chromosome lines left out.
steps() { grep -v -e '^ read chrom: ' -e '^chrom size:' -e '^fasta index: ' "$1/stdout"; }

run plain fusions.txt reads.sam annotation.gtf chroms
records=$(grep -vc '^@' plain/out.sam || true)
[ "$records" -ge 1000 ] || die "only $records converted records"

# Every input compressed, found by content, not by name.
mkdir gz gzchroms
for f in chroms/*.fa; do gzip -c "$f" > "gzchroms/$(basename "$f").gz"; done
gzip -c fusions.txt > gz/fusions.txt
gzip -c annotation.gtf > gz/annotation.gtf.gz
gzip -c reads.sam > gz/reads.sam.gz
run gz gz/fusions.txt gz/reads.sam.gz gz/annotation.gtf.gz gzchroms
same gz
if ! diff <(sed 's|chroms/\(.*\)\.fa$|\1|' plain/stdout) <(sed 's|gzchroms/\(.*\)\.fa\.gz$|\1|' gz/stdout) > /dev/null; then
  die "gz: standard output differs beyond the chromosome file names"; diff plain/stdout gz/stdout | head
fi

samtools view -b -o reads.bam reads.sam
run bam fusions.txt reads.bam annotation.gtf chroms
same bam
cmp -s plain/stdout bam/stdout || die "bam: standard output differs"

# CRAM: htslib's CRAM decoder writes the MD and NM tags of mapped records at
# the end of the line, wherever they stood; they are read wherever they
# stand, so a default CRAM decoded with the genome FASTA (which also gives
# the chromosome windows; its index is built by the run), and one with the
# reference embedded read with the chromosome folder, give the outputs of
# the SAM run.
samtools view -C -T genome.fa -o moved.cram reads.sam
samtools view -T genome.fa moved.cram | awk -F'\t' '$12 !~ /^NM:i:/ && /\tNM:i:/ { n++ } END { exit n == 0 }' ||
  die "moved.cram: NM stands first on every line"
rm -f genome.fa.fai
run cram_genome fusions.txt moved.cram annotation.gtf genome.fa
same cram_genome
grep -qx "fasta index: genome.fa.fai" cram_genome/stdout || die "cram_genome: no line on the index built"
grep -qx " read chrom: genome.fa:chr1" cram_genome/stdout || die "cram_genome: no read chrom line for chr1"
cmp -s <(steps plain) <(steps cram_genome) || die "cram_genome: the steps' lines differ"
mkdir faidx && cp genome.fa faidx/ && samtools faidx faidx/genome.fa
cmp -s genome.fa.fai faidx/genome.fa.fai || die "the genome index differs from samtools faidx's"
samtools view -C -T genome.fa --output-fmt-option embed_ref=1 -o embedded.cram reads.sam
run cram_embedded fusions.txt embedded.cram annotation.gtf chroms
for f in out.sam out.fa out.gtf out.profile stdout; do
  cmp -s "plain/$f" "cram_embedded/$f" || die "cram_embedded: $f differs from the SAM run"
done

# The genome FASTA gives the outputs of the chromosome files, and its index
# is not built again.
run genome_again fusions.txt reads.sam annotation.gtf genome.fa
same genome_again
grep -q '^fasta index: ' genome_again/stdout && die "genome_again: the index was built again"
cmp -s <(steps plain) <(steps genome_again) || die "genome_again: the steps' lines differ"

# CRAM that stores MD and NM where they stand: the outputs of the SAM run.
samtools view -C -T genome.fa --output-fmt-option store_md=1 --output-fmt-option store_nm=1 -o stored.cram reads.sam
run cram_stored fusions.txt stored.cram annotation.gtf genome.fa
same cram_stored
cmp -s <(steps plain) <(steps cram_stored) || die "cram_stored: the steps' lines differ"

# Default CRAM: what samtools shows of it.
samtools view -C -T genome.fa -o default.cram reads.sam
samtools view -h -T genome.fa default.cram > default.sam
run cram_default fusions.txt default.cram annotation.gtf genome.fa
run cram_default_sam fusions.txt default.sam annotation.gtf genome.fa
for f in out.sam out.fa out.gtf out.profile stdout; do
  cmp -s "cram_default/$f" "cram_default_sam/$f" || die "default CRAM: $f differs from its samtools view"
done

# The fusion gene FASTA's index.
mkdir fusion_faidx && cp plain/out.fa fusion_faidx/ && samtools faidx fusion_faidx/out.fa
cmp -s plain/out.fa.fai fusion_faidx/out.fa.fai || { die "the fusion gene index differs from samtools faidx's"; diff plain/out.fa.fai fusion_faidx/out.fa.fai | head; }
name=$(head -1 plain/out.fa | cut -c2-)
samtools faidx plain/out.fa "$name:40-90" > region.fa || die "samtools faidx cannot use the index"
want=$(awk 'NR > 1 && !/^>/ { s = s $0 } /^>/ && NR > 1 { exit } END { print substr(s, 40, 51) }' plain/out.fa)
[ "$(tail -n +2 region.fa | tr -d '\n')" = "$want" ] || die "samtools faidx through the index gives other bases"

[ "$fail" = 0 ] && echo "ok: gzip, BAM, CRAM and genome FASTA inputs give the outputs of the plain run ($records records)"
exit $fail
