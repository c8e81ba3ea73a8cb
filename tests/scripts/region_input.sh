#!/usr/bin/env bash
# Coordinate-sorted inputs:
#  - the example's alignments as a coordinate-sorted BAM and CRAM, indexed,
#    are read by region and give what the same alignments sorted by read
#    name (samtools sort -n) give: the same FASTA, annotation and profile,
#    the same SAM records (compared sorted) and the same evidence counts
#    (ffpm aside: in region mode its denominator comes from the index);
#  - among them a read whose mate lies outside every window (fetched at its
#    own position), a read whose mate there is aligned twice (NH:i:2: left
#    out, as the pair rules leave it out), and tagged fusion halves in two
#    windows;
#  - a coordinate-sorted BAM without an index, and a coordinate-sorted SAM,
#    stop before the first step with status 1, a message naming the fix,
#    and no output;
#  - CHIMFORGE_POINT_WINDOW=1000 writes fewer records, the same from the
#    region reading as from the streamed run, and the same evidence counts;
#  - a SAM without header whose mates stand apart is converted, with one
#    line on standard error counting the reads that stand apart.
# Skipped (125) without samtools or python3.
# Usage: region_input.sh BUILD_DIR SOURCE_DIR
set -eu
. "$(dirname "$0")/lib/prelude.sh" "$@"
need_tools samtools python3
bin=$build/src/chimforge/chimforge
enter_work_dir region_input
no_reference_lookup
fail=0
die() { echo "FAIL: $*"; fail=1; }
ex=$src/examples
cat "$ex"/chroms/*.fa > genome.fa
samtools faidx genome.fa

# The example's records BAM can carry, with two reads changed: ex00404's
# second mate moved to chr2:118001, outside every fusion gene window, and
# ex00699's second mate moved there too, aligned twice (NH:i:2).
python3 - "$ex/reads.sam" <<'EOF'
import sys
out = open("reads.sam", "w")
for line in open(sys.argv[1]):
    if line.startswith("@"):
        out.write(line)
        continue
    f = line.rstrip("\n").split("\t")
    if not f[1].isdigit():
        continue  # a two-ended fusion line
    flag = int(f[1])
    if f[0] in ("ex00404", "ex00699"):
        if flag & 0x80:
            f[3] = "118001"
            f[8] = "0"
            if f[0] == "ex00699":
                f = [t for t in f if not t.startswith("NH:i:")] + ["NH:i:2"]
                out.write("\t".join(f) + "\n")
                g = list(f)
                g[1] = str(flag | 0x100)
                g[2] = "chr1"
                g[3] = "149001"
                g[6] = "chr2"
                f = g
        else:
            f[7] = "118001"
            f[8] = "0"
    out.write("\t".join(f) + "\n")
EOF
samtools sort -o sorted.bam reads.sam 2> /dev/null
samtools index sorted.bam
samtools view -C -T genome.fa -o sorted.cram sorted.bam
samtools index sorted.cram
# Grouped by name from the sorted file: within a read its lines keep the
# coordinate order, as the region reading keeps them.
samtools sort -n -o byname.sam sorted.bam 2> /dev/null

run() {  # run NAME SAM [GENOME]: outputs in NAME/, status in NAME/status
  mkdir -p "$1"
  set +e
  "$bin" "$ex/fusions.txt" 300 "$2" "$1/out.sam" "$ex/annotation.gtf" "$1/out.gtf" "${3:-$ex/chroms}" \
    "$1/out.fa" "$1/out.profile" > "$1/stdout" 2> "$1/stderr"
  echo $? > "$1/status"
  set -e
}
# The evidence table without ffpm, whose header says where its fragments
# come from.
counts() { cut -f1-17,19- "$1"; }
run byname byname.sam
run bam sorted.bam
run cram sorted.cram genome.fa
for r in bam cram; do
  [ "$(cat $r/status)" = 0 ] || { die "$r: status $(cat $r/status)"; cat "$r/stderr"; }
  for f in out.fa out.gtf out.profile; do cmp -s "byname/$f" "$r/$f" || die "$r: $f differs from the name-sorted run"; done
  cmp -s <(grep -v '^@' byname/out.sam | LC_ALL=C sort) <(grep -v '^@' "$r/out.sam" | LC_ALL=C sort) ||
    die "$r: the SAM records differ from the name-sorted run"
  cmp -s <(grep '^@' byname/out.sam) <(grep '^@' "$r/out.sam") || die "$r: the SAM header differs"
  cmp -s <(counts byname/out.profile.evidence.tsv) <(counts "$r/out.profile.evidence.tsv") ||
    die "$r: the evidence counts differ from the name-sorted run"
  ls -d "$r"/out.sam.regions.* > /dev/null 2>&1 && die "$r: the region files were left behind"
done
for r in bam cram; do
  head -1 "$r/out.profile.evidence.tsv" | cut -f18 | grep -qx 'ffpm(index)' || die "$r: the ffpm column is not headed ffpm(index)"
done
# A CRAM index keeps no counts: no ffpm.
cut -f18 cram/out.profile.evidence.tsv | tail -n +2 | grep -vqx '\.' && die "cram: ffpm given without a count of fragments"
head -1 byname/out.profile.evidence.tsv | cut -f18 | grep -qx 'ffpm' || die "byname: the ffpm column is not headed ffpm"
grep -q $'^ex00404\t' bam/out.sam || die "ex00404, whose mate lies outside the windows, was not written"
grep -q $'^ex00404\t.*\t=\t118001\t' bam/out.sam || die "ex00404 does not keep its mate's position"
grep -q $'^ex00699\t' byname/out.sam && die "ex00699 with a mate aligned twice should write nothing"
grep -q $'^ex00699\t' bam/out.sam && die "ex00699 was written from the region reading"
records=$(grep -vc '^@' bam/out.sam || true)
[ "$records" -ge 1000 ] || die "only $records records from the region reading"
# The ffpm of region mode: the index counts every record of the file.
all=$(grep -vc '^@' reads.sam)
row=$(awk -F'\t' 'NR == 2 { print $11 + $12, $18 }' bam/out.profile.evidence.tsv)
python3 -c "import sys; s, f = map(float, '$row'.split()); sys.exit(abs(f - s * 1e6 / ($all // 2)) > 0.01)" ||
  die "bam: ffpm $row is not per million of the $all records' fragments"

# CHIMFORGE_POINT_WINDOW: only the records near a fusion point, read by
# region or streamed, with the evidence counts of the whole run.
CHIMFORGE_POINT_WINDOW=1000 run window_byname byname.sam
CHIMFORGE_POINT_WINDOW=1000 run window_bam sorted.bam
for r in window_byname window_bam; do
  cmp -s <(counts byname/out.profile.evidence.tsv) <(counts "$r/out.profile.evidence.tsv") ||
    die "$r: the evidence counts differ from the run without a window"
done
cmp -s <(grep -v '^@' window_byname/out.sam | LC_ALL=C sort) <(grep -v '^@' window_bam/out.sam | LC_ALL=C sort) ||
  die "point window: the region reading writes other records than the streamed run"
kept=$(grep -vc '^@' window_byname/out.sam || true)
[ "$kept" -gt 0 ] && [ "$kept" -lt "$records" ] || die "point window: $kept of $records records written"

# Sorted by coordinate without an index, or as SAM: refused before the
# first step, nothing written.
cp sorted.bam noindex.bam
samtools view -h -o sorted.sam sorted.bam
for r in noindex.bam sorted.sam; do
  run "refused_$r" "$r"
  d=refused_$r
  [ "$(cat $d/status)" = 1 ] || die "$r: status $(cat $d/status), want 1"
  [ -s "$d/stdout" ] && die "$r: something was run (standard output is not empty)"
  ls "$d"/out.* > /dev/null 2>&1 && die "$r: outputs were written"
done
grep -q "samtools index noindex.bam" refused_noindex.bam/stderr || die "noindex.bam: the message names no fix"
grep -q "samtools collate" refused_sorted.sam/stderr || die "sorted.sam: the message names no fix"

# Without a header, mates apart: converted, and counted in one line.
grep -v '^@' sorted.sam > headerless.sam
run headerless headerless.sam
[ "$(cat headerless/status)" = 0 ] || die "headerless: status $(cat headerless/status)"
apart=$(python3 - headerless.sam <<'EOF'
import sys
seen, cur, apart = set(), None, set()
for line in open(sys.argv[1]):
    name = line.split("\t", 1)[0]
    if name == cur:
        continue
    if cur is not None:
        seen.add(cur)
    if name in seen:
        apart.add(name)
    cur = name
print(len(apart))
EOF
)
grep -q "headerless.sam: at least $apart reads among the first 10000 alignment lines stand apart" headerless/stderr ||
  { die "headerless: no line counting $apart reads apart"; cat headerless/stderr; }

[ "$fail" = 0 ] && echo "ok: region reading equals the name-sorted run; unreadable orders refused"
exit $fail
