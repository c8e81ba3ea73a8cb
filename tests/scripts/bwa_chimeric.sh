#!/usr/bin/env bash
# Junction reads as bwa mem and STAR write them: a primary line and one
# supplementary line (FLAG 0x800) naming each other in SA:Z:, hard-clipped
# (bwa mem by default, STAR --chimOutType WithinBAM HardClip) or
# soft-clipped (bwa mem -Y, STAR WithinBAM SoftClip).
#  - 100-base reads across every fusion point of the example (anchors of 35
#    to 65 bases, both read strands), single-end, and the example's own
#    junction read pairs (the pairs of reads.sam whose first mate has a
#    supplementary line), paired-end, are aligned to the example's genome;
#  - the lifted records of the aligner's SAM (and of the same as BAM and
#    CRAM) equal those of the same pieces given as tagged fusion halves
#    (ZF:Z:FUS appended, the read's first piece first), the whole output SAM
#    compared;
#  - every junction read the aligner splits is lifted across its fusion
#    point;
#  - `samtools calmd` against the fusion gene sequences recomputes the NM of
#    every lifted record, and samtools reads every record;
#  - no lifted CIGAR holds an operation of length 0.
# Runs in the plain build only (the sanitizer build skips it), and is
# skipped (125) when bwa or samtools is missing; the STAR forms are left out
# when STAR is missing.
# Usage: bwa_chimeric.sh BUILD_DIR SOURCE_DIR
set -eu
. "$(dirname "$0")/lib/prelude.sh" "$@"
plain_build_only
need_tools bwa samtools python3
bin=$build/src/chimforge/chimforge
enter_work_dir bwa_chimeric
fail=0
die() { echo "FAIL: $*"; fail=1; }
ex=$src/examples
cat "$ex"/chroms/*.fa > genome.fa

# Reads across each fusion point, in the fusion's own orientation: the
# donor's last bases, then the acceptor's first; every other read turned
# to the other strand.
python3 - genome.fa "$ex/fusions.txt" <<'EOF'
import sys
comp = str.maketrans("ACGTNacgtn", "TGCANtgcan")
def rc(s):
    return s.translate(comp)[::-1]
genome, name = {}, None
for line in open(sys.argv[1]):
    line = line.strip()
    if line.startswith(">"):
        name = line[1:].split()[0]
        genome[name] = []
    elif name:
        genome[name].append(line.upper())
genome = {k: "".join(v) for k, v in genome.items()}
def bases(chrom, start, end):  # 1-based, both included
    return genome[chrom][start - 1:end]
n = 0
with open("reads.fq", "w") as out:
    for line in open(sys.argv[2]):
        f = line.rstrip("\n").split("\t")
        # The column of the two chromosomes, the two positions after it,
        # the strands last (intergenic lines have fewer columns).
        at = [i for i, c in enumerate(f) if c.count("-") == 1 and all(p in genome for p in c.split("-"))]
        if not at or len(f) < at[0] + 3 or f[-1] not in ("++", "+-", "-+", "--"):
            continue
        dchrom, achrom = f[at[0]].split("-")
        dpos, apos, strands = int(f[at[0] + 1]), int(f[at[0] + 2]), f[-1]
        for k, d in enumerate((35, 42, 50, 58, 65)):
            a = 100 - d
            donor = bases(dchrom, dpos - d + 1, dpos) if strands[0] == "+" else rc(bases(dchrom, dpos, dpos + d - 1))
            acceptor = bases(achrom, apos, apos + a - 1) if strands[1] == "+" else rc(bases(achrom, apos - a + 1, apos))
            read = donor + acceptor
            qual = "".join(chr(33 + 2 + (i * 7) % 39) for i in range(len(read)))
            if k % 2:
                read, qual = rc(read), qual[::-1]
            n += 1
            out.write("@%s_%d\n%s\n+\n%s\n" % (f[0], d, read, qual))
print("%d junction reads" % n)
EOF

# The example's junction pairs as sequenced: both mates of every pair whose
# first mate has a supplementary line, from their primary lines, turned back
# to the read's own strand.
python3 - "$ex/reads.sam" <<'EOF'
import sys
comp = str.maketrans("ACGTNacgtn", "TGCANtgcan")
reads, chimeric, sa = {}, set(), set()
for line in open(sys.argv[1]):
    if line.startswith("@"):
        continue
    f = line.rstrip("\n").split("\t")
    if f[2] in ("+", "-") or not f[1].isdigit():
        continue
    flag = int(f[1])
    if flag & 0x800:
        chimeric.add(f[0])
    if any(t.startswith("SA:Z:") for t in f[11:]):
        sa.add(f[0])
    if flag & 0x900 or not flag & 0xc0:
        continue
    seq, qual = f[9], f[10]
    if flag & 0x10:
        seq, qual = seq.translate(comp)[::-1], qual[::-1]
    reads.setdefault(f[0], {})[1 if flag & 0x40 else 2] = (seq, qual)
n = 0
with open("pairs_1.fq", "w") as r1, open("pairs_2.fq", "w") as r2:
    for name in sorted(chimeric):
        mates = reads.get(name, {})
        if 1 in mates and 2 in mates:
            n += 1
            for out, m in ((r1, 1), (r2, 2)):
                out.write("@%s\n%s\n+\n%s\n" % (name, mates[m][0], mates[m][1]))
print("%d junction read pairs of the example" % n)
with open("example_sa.names", "w") as out:
    for name in sorted(sa):
        out.write(name + "\n")
EOF

# The same pieces as tagged halves: each read's primary and its one
# supplementary line, the piece that holds the read's first bases first,
# both with the primary's mate columns, marked with ZF:Z:FUS; every other
# line as it is.
tagged() {
  python3 - "$1" <<'EOF'
import re, sys
lines, groups, order = [], {}, []
def read_start(f):
    ops = re.findall(r"(\d+)([MIDNSHP=X])", f[5])
    if not ops:
        return 0
    clip = ops[-1] if int(f[1]) & 0x10 else ops[0]
    return int(clip[0]) if clip[1] in "SH" else 0
for line in open(sys.argv[1]):
    if line.startswith("@"):
        sys.stdout.write(line)
        continue
    f = line.rstrip("\n").split("\t")
    key = (f[0], int(f[1]) & 0xc0)  # one read of a pair
    if key not in groups:
        groups[key] = []
        order.append(key)
    groups[key].append(f)
for key in order:
    g = groups[key]
    prim = [f for f in g if not int(f[1]) & 0x900]
    supp = [f for f in g if int(f[1]) & 0x800]
    if len(g) == 2 and len(prim) == 1 and len(supp) == 1:
        # Both halves with the primary's mate columns, as the two-line form has them.
        supp[0][6:9] = prim[0][6:9]
        g = sorted(g, key=read_start)
        g = [f + ["ZF:Z:FUS_1_2(++)"] for f in g]
    for f in g:
        print("\t".join(f))
EOF
}
run() {  # run NAME SAM [GENOME]: outputs in NAME/
  mkdir -p "$1"
  "$bin" "$ex/fusions.txt" 300 "$2" "$1/out.sam" "$ex/annotation.gtf" "$1/out.gtf" "${3:-$ex/chroms}" \
    "$1/out.fa" "$1/out.profile" > "$1/stdout" 2> "$1/stderr" || die "$1: status $?"
}

bwa index genome.fa > /dev/null 2>&1
forms="bwa-hard bwa-soft"
if command -v STAR >/dev/null 2>&1; then
  mkdir star_index
  STAR --runMode genomeGenerate --genomeDir star_index --genomeFastaFiles genome.fa --genomeSAindexNbases 8 \
    --outFileNamePrefix star_index/ > star_index.log 2>&1 || { cat star_index.log; exit 1; }
  forms="$forms star-hard star-soft"
else
  echo "STAR is not installed; its forms are left out"
fi
for aligned in $forms; do
 for input in single pairs; do
  form=$aligned-$input
  fq="reads.fq"
  [ "$input" = pairs ] && fq="pairs_1.fq pairs_2.fq"
  case $aligned in
    bwa-hard) bwa mem genome.fa $fq > "$form.sam" 2> "$form.log" || { cat "$form.log"; exit 1; } ;;
    bwa-soft) bwa mem -Y genome.fa $fq > "$form.sam" 2> "$form.log" || { cat "$form.log"; exit 1; } ;;
    star-*)
      clipping=$([ "$aligned" = star-soft ] && echo SoftClip || echo HardClip)
      STAR --genomeDir star_index --readFilesIn $fq --chimSegmentMin 20 --chimOutType WithinBAM "$clipping" \
        --outSAMtype BAM Unsorted --outSAMattributes NH HI AS nM NM MD --outFileNamePrefix "$form." \
        > "$form.log" 2>&1 || { cat "$form.log"; exit 1; }
      samtools view -h -o "$form.sam" "$form.Aligned.out.bam" ;;
  esac
  split=$(samtools view -c -f 0x800 "$form.sam")
  clip=$([ "${aligned#*-}" = soft ] && echo S || echo H)
  samtools view -f 0x800 "$form.sam" | cut -f6 | grep -q "[0-9]$clip" || die "$form: no supplementary line is $clip-clipped"
  tagged "$form.sam" > "$form.tagged.sam"
  samtools view -b -o "$form.bam" "$form.sam"
  samtools view -C -T genome.fa -o "$form.cram" "$form.sam"
  run "$form" "$form.sam"
  run "$form-bam" "$form.bam"
  run "$form-cram" "$form.cram" genome.fa
  run "$form-tagged" "$form.tagged.sam"
  lifted=$(grep -vc '^@' "$form/out.sam" || true)
  # Which split reads must be lifted across a fusion point (an N): for the
  # reads made here (named FUSION_ANCHOR) every one of a fusion whose reads
  # lift at all; for the example's pairs, every one of the example's reads
  # in the aligners' form (its lines with SA:Z:).
  samtools view -f 0x800 "$form.sam" | cut -f1 | sort -u > split.names
  grep -v '^@' "$form/out.sam" | awk -F'\t' '$6 ~ /N/ { print $1 }' | sort -u > lifted.names
  if [ "$input" = single ]; then
    sed 's/_[0-9]*$//' lifted.names | sort -u > lifted.fusions
    grep -F -f <(sed 's/$/_/' lifted.fusions) split.names > expected.names || true
    [ "$(wc -l < lifted.fusions)" -ge 5 ] || die "$form: the reads of only $(wc -l < lifted.fusions) fusions lifted"
  else
    comm -12 split.names example_sa.names > expected.names
  fi
  missing=$(comm -23 expected.names lifted.names | wc -l)
  echo "$form: $split of $(( $(cat $fq | wc -l) / 4 )) reads split by the aligner, $lifted lifted records;" \
    "$(comm -12 expected.names lifted.names | wc -l) of $(wc -l < expected.names) junction reads lifted across the fusion point"
  [ "$(wc -l < expected.names)" -ge 10 ] || die "$form: only $(wc -l < expected.names) junction reads to lift"
  [ "$missing" -eq 0 ] || { die "$form: $missing split reads not lifted"; comm -23 expected.names lifted.names | head -3; }
  cmp -s "$form/out.sam" "$form-tagged/out.sam" ||
    { die "$form: the lifted records differ from those of the tagged halves"; diff "$form/out.sam" "$form-tagged/out.sam" | head -6; }
  cmp -s "$form/out.sam" "$form-bam/out.sam" || die "$form: BAM input gives other records than SAM"
  cmp -s "$form/out.sam" "$form-cram/out.sam" || die "$form: CRAM input gives other records than SAM"
  grep -v '^@' "$form/out.sam" | cut -f6 | grep -qE '(^|[A-Z])0[A-Z]' && die "$form: a CIGAR with an operation of length 0"
  # NM as samtools recomputes it on the fusion genes, and samtools reading
  # every record.
  sed 's/^>/>chr/' "$form/out.fa" > "$form/ref.fa"
  samtools calmd "$form/out.sam" "$form/ref.fa" 2> "$form/calmd.err" | grep -v '^@' | grep -o 'NM:i:[0-9]*' > calmd.nm
  grep -v '^@' "$form/out.sam" | cut -f12 > ours.nm
  [ "$(wc -l < ours.nm)" -eq "$lifted" ] && [ "$(wc -l < calmd.nm)" -eq "$lifted" ] ||
    die "$form: samtools calmd gave $(wc -l < calmd.nm) of $lifted records"
  bad=$(paste ours.nm calmd.nm | awk '$1 != $2' | wc -l)
  [ "$bad" -eq 0 ] || { die "$form: $bad records whose NM samtools calmd recomputes otherwise"; paste ours.nm calmd.nm | awk '$1 != $2' | head -3; }
  grep -v ' candidates built no fusion gene; their status is in ' "$form/stderr" | grep -q . &&
    { die "$form: messages on standard error"; head -3 "$form/stderr"; }
 done
done

exit $fail
