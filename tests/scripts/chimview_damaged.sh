#!/usr/bin/env bash
# Damaged lifted records: a BAM cut inside its header block, inside its
# first block of records and inside a later block, a BAM whose last blocks
# are whole but whose end-of-file block is gone, a BAM cut inside a block
# and given back an end-of-file block, a BAM with bytes overwritten inside
# a block, a SAM cut inside a record and a SAM with a bad record in the
# middle. Each is run with CHIMVIEW_THREADS=0, 1 and 3, each threaded run
# REPEAT times (default 3): every run must end with status 1, the same
# standard error and no standard output, and leave no bundle file, final
# or temporary, in a new folder, and an earlier complete bundle untouched.
# A run that takes over a minute has hung. The BAM is the example's SAM as
# chimview writes it into fusions.bam. CASES narrows the run to some of
# the inputs by name.
# Usage: chimview_damaged.sh BUILD_DIR SOURCE_DIR
set -eu
. "$(dirname "$0")/lib/prelude.sh" "$@"
repeat=${REPEAT:-3}
enter_work_dir chimview_damaged
fail() { echo "FAIL: $*"; exit 1; }

bash "$src/examples/run.sh" "$build/src/chimforge/chimforge" "$work/out" > run.log 2>&1 || { cat run.log; fail "the example run failed"; }
o=out/fusion_genes
chimview=$build/src/chimview/chimview
CHIMVIEW_THREADS=0 "$chimview" $o.fa $o.gtf $o.profile $o.sam whole > whole.log 2>&1 || { cat whole.log; fail "a whole run failed"; }
bam=whole/fusions.bam

# The offsets of the BAM's BGZF blocks, one a line, then its size.
python3 - "$bam" > blocks <<'EOF'
import struct, sys
data = open(sys.argv[1], "rb").read()
at = 0
while at < len(data):
    assert data[at:at + 4] == b"\x1f\x8b\x08\x04", at
    print(at)
    at += struct.unpack("<H", data[at + 16:at + 18])[0] + 1
print(len(data))
EOF
mapfile -t off < blocks
n=${#off[@]}  # block offsets off[0..n-2], the size off[n-1]; the last block is the end-of-file block
[ "$n" -ge 6 ] || fail "the BAM has only $((n - 1)) blocks; too few for cuts in a later block"
eof=${off[n-2]}
mid() { echo $(((off[$1] + off[$1 + 1]) / 2)); }

head -c 100 $bam > header_cut.bam
head -c "$(mid 1)" $bam > first_block_cut.bam
head -c "$(mid $((n - 3)))" $bam > later_block_cut.bam
head -c "$eof" $bam > no_eof_block.bam
{ head -c "$(mid $((n - 3)))" $bam; tail -c 28 $bam; } > cut_then_eof_block.bam
cp $bam overwritten.bam
printf 'XXXXXXXXXXXXXXXX' | dd of=overwritten.bam bs=1 seek="$(mid 2)" conv=notrunc status=none

# A SAM cut inside a record: the record after the last whole line is named.
sam_cut=$(( $(stat -c %s $o.sam) / 2 ))
head -c $sam_cut $o.sam > cut.sam
[ "$(tail -c 1 cut.sam | od -An -c | tr -d ' ')" != '\n' ] || fail "the cut SAM ends on a whole line"
cut_record=$(( $(grep -vc '^@' cut.sam) ))
# A SAM with a position that is not a number in its 700th record.
awk -v OFS='\t' '/^@/ { print; next } { if (++n == 700) $4 = "12x"; print }' $o.sam > bad_record.sam
grep -q $'\t12x\t' bad_record.sam || fail "the bad record was not written"

cases=${CASES:-header_cut.bam first_block_cut.bam later_block_cut.bam no_eof_block.bam cut_then_eof_block.bam overwritten.bam cut.sam bad_record.sam}
declare -A must_say=(
  [no_eof_block.bam]="chimview: no_eof_block.bam: the BGZF end-of-file block is missing: the file is truncated"
  [cut.sam]="chimview: cut.sam: record $cut_record can't be read"
  [bad_record.sam]="chimview: bad_record.sam: record 700 can't be read"
)
cp -r whole earlier
(cd earlier && sha256sum * > ../earlier.sum)

for c in $cases; do
  for t in 0 1 3; do
    runs=$repeat; [ $t -eq 0 ] && runs=1
    for i in $(seq 1 $runs); do
      d=out_${c}_$t
      rm -rf $d
      set +e
      # htslib 1.16 keeps the 32-byte result of a threaded BGZF decode that
      # failed (the CRC of overwritten.bam), which LeakSanitizer reports.
      asan=${ASAN_OPTIONS:-}
      [ "$c" = overwritten.bam ] && [ $t -gt 0 ] && asan="${asan:+$asan:}detect_leaks=0"
      CHIMVIEW_THREADS=$t ASAN_OPTIONS=$asan timeout 60 "$chimview" $o.fa $o.gtf $o.profile $c $d > run.out 2> run.err
      rc=$?
      set -e
      [ $rc -ne 124 ] || fail "$c with $t threads: still running after a minute"
      [ $rc -eq 1 ] || { cat run.out run.err; fail "$c with $t threads: status $rc, not 1"; }
      [ -s run.out ] && { cat run.out; fail "$c with $t threads: something on standard output"; }
      if [ $t -eq 0 ]; then
        cp run.err $c.err
        tail -1 run.err | grep -q "^chimview: $c: " || { cat run.err; fail "$c: the last message does not name the input"; }
        if [ -n "${must_say[$c]:-}" ] && [ "$(tail -1 run.err)" != "${must_say[$c]}" ]; then
          cat run.err; fail "$c: not the message '${must_say[$c]}'"
        fi
      else
        cmp -s $c.err run.err || { diff $c.err run.err; fail "$c: standard error with $t threads differs from without"; }
      fi
      if [ -d $d ] && [ -n "$(ls -A $d)" ]; then fail "$c with $t threads left files: $(ls -A $d | tr '\n' ' ')"; fi
    done
  done
  # Into the folder of an earlier complete bundle: it stays as it was.
  set +e
  asan=${ASAN_OPTIONS:-}
  [ "$c" = overwritten.bam ] && asan="${asan:+$asan:}detect_leaks=0"
  CHIMVIEW_THREADS=1 ASAN_OPTIONS=$asan timeout 60 "$chimview" $o.fa $o.gtf $o.profile $c earlier > /dev/null 2>&1
  rc=$?
  set -e
  [ $rc -eq 1 ] || fail "$c into an earlier bundle: status $rc, not 1"
  (cd earlier && sha256sum -c --quiet ../earlier.sum) || fail "$c changed the earlier bundle"
  [ "$(ls -A earlier | wc -l)" -eq "$(wc -l < earlier.sum)" ] || fail "$c left files beside the earlier bundle: $(ls -A earlier | tr '\n' ' ')"
done
echo "ok: $(echo $cases | wc -w) damaged inputs, status 1 and the same messages at 0, 1 and 3 threads ($repeat threaded runs each)"
