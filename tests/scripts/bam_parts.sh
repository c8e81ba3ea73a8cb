#!/bin/bash
# A BAM input gives every output, standard output, standard error and exit
# status of its SAM text read on one thread, at any thread count and part
# size: read pairs as STAR writes them (NH/HI/AS/nM tags, supplementary
# alignments, unmapped mates), and damaged BAMs (a record with a bad
# block_size in a whole file, a file cut inside a block, a file cut at a
# block's end).
set -eu
. "$(dirname "$0")/lib/prelude.sh" "$@"
plain_build_only
need_tools samtools bgzip python3
bin=$build/src/chimforge/chimforge
enter_work_dir bam_parts
no_reference_lookup
fail=0
die() { echo "FAIL: $*"; fail=1; }

ex=$src/examples
copy_example_inputs
# STAR's tags on every alignment; every ninth pair's first mate also has a
# supplementary alignment, every thirteenth pair an unmapped second mate.
awk -F'\t' -v OFS='\t' '
  function bit(flag, b) { return int(flag / b) % 2 }
  /^@/ { print; next }
  $2 !~ /^[0-9]+$/ { next }
  {
    line = $0 "\tNH:i:1\tHI:i:1\tAS:i:" 100 + NR % 20 "\tnM:i:" NR % 3
    if (bit($2, 64)) pairs++
    if (pairs % 13 == 5 && bit($2, 128) && !bit($2, 4)) {
      $2 = $2 + 4; $5 = 0; $6 = "*"
      line = $0 "\tuT:A:1"
    }
    print line
    if (pairs % 9 == 4 && bit($2, 64) && !bit($2, 2048)) { $2 = $2 + 2048; $5 = 3; print $0 "\tNH:i:1" }
  }' "$ex/reads.sam" > reads.sam
samtools view -b -o reads.bam reads.sam
[ "$(samtools view -c -f 2048 reads.bam)" -gt 10 ] || die "too few supplementary alignments"
[ "$(samtools view -c -f 4 reads.bam)" -gt 10 ] || die "too few unmapped mates"

# Runs chimforge on FILE (copied to one name, so that messages are alike)
# with the environment given, and keeps what it gave in folder NAME.
run() {
  local name=$1 file=$2
  shift 2
  rm -rf out && mkdir out
  cp "$file" input
  local status=0
  env "$@" "$bin" fusions.txt 300 input out/out.sam annotation.gtf out/out.gtf chroms out/out.fa out/out.profile \
    > out/stdout 2> out/stderr || status=$?
  echo "$status" > out/status
  rm -rf "$name" && mv out "$name"
}
same() {
  if ! diff -r "$1" "$2" > /dev/null; then
    die "$2 differs from $1"
    diff -r "$1" "$2" | head -10
  fi
}

run sam reads.sam CHIMFORGE_THREADS=1
[ "$(grep -vc '^@' sam/out.sam)" -ge 1000 ] || die "too few converted records"
for threads in 1 2 3 7; do
  for bytes in default 1 3000; do
    e=(CHIMFORGE_THREADS=$threads)
    [ $bytes = default ] || e+=(CHIMFORGE_SAM_CHUNK_BYTES=$bytes)
    run "bam-$threads-$bytes" reads.bam "${e[@]}"
    same sam "bam-$threads-$bytes"
  done
done

# A record late in the file with a block_size too small, in a whole file.
bgzip -dc reads.bam > reads.raw
python3 - reads.raw bad.raw <<'EOF'
import struct, sys
raw = bytearray(open(sys.argv[1], 'rb').read())
at = 8 + struct.unpack_from('<i', raw, 4)[0]
refs = struct.unpack_from('<i', raw, at)[0]
at += 4
for _ in range(refs):
    at += 8 + struct.unpack_from('<i', raw, at)[0]
for _ in range(1500):
    at += 4 + struct.unpack_from('<i', raw, at)[0]
struct.pack_into('<i', raw, at, 8)
open(sys.argv[2], 'wb').write(raw)
EOF
bgzip -c bad.raw > bad.bam
bam=$(cat reads.bam | wc -c)
head -c $((bam * 2 / 3)) reads.bam > cut.bam
head -c $((bam - 28)) reads.bam > unended.bam
for damaged in bad cut unended; do
  run "$damaged-1" $damaged.bam CHIMFORGE_THREADS=1
  for threads in 2 3 7; do
    for bytes in default 1; do
      e=(CHIMFORGE_THREADS=$threads)
      [ $bytes = default ] || e+=(CHIMFORGE_SAM_CHUNK_BYTES=$bytes)
      run "$damaged-$threads-$bytes" $damaged.bam "${e[@]}"
      # htslib's threads may add a line of their own on a damaged block.
      for f in "$damaged-1/stderr" "$damaged-$threads-$bytes/stderr"; do
        grep -v '^\[E::bgzf_read_block\]\|^\[E::bgzf_read\]\|^\[E::bgzf_uncompress\]' "$f" > "$f.own" || true
        mv "$f.own" "$f"
      done
      same "$damaged-1" "$damaged-$threads-$bytes"
    done
  done
done
grep -q 'input: BAM record 1501 cannot be read (damaged or cut short)' bad-1/stderr ||
  { die "the bad record is not reported"; cat bad-1/stderr; }
[ "$(cat bad-1/status)" = 1 ] || die "the bad record does not end the run with status 1"
exit $fail
