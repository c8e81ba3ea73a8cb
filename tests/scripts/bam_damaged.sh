#!/bin/bash
# BAMs damaged at random, in their records (block_size, core fields, read
# names, any byte) or cut short inside a record, give on three threads with
# parts of one byte what they give on one thread: every output, standard
# output, standard error and exit status; and no sanitizer finding. htslib's
# own lines on a damaged block come from its threads and are left out of the
# comparison.
set -eu
. "$(dirname "$0")/lib/prelude.sh" "$@"
need_tools samtools bgzip python3
bin=$build/src/chimforge/chimforge
enter_work_dir bam_damaged
no_reference_lookup
# htslib keeps 32 bytes of a decompression job that failed on its threads
# until the process ends.
echo 'leak:libhts.so' > lsan.supp
export LSAN_OPTIONS=suppressions=$work/lsan.supp

ex=$src/examples
copy_example_inputs
awk -F'\t' '/^@/ || ($3 != "+" && $3 != "-")' "$ex/reads.sam" > reads.sam
samtools view -b -o reads.bam reads.sam
bgzip -dc reads.bam > reads.raw

cat > damage.py <<'PY'
import random, struct, sys
raw = bytearray(open(sys.argv[1], 'rb').read())
rnd = random.Random(int(sys.argv[2]))
at = 8 + struct.unpack_from('<i', raw, 4)[0]
refs = struct.unpack_from('<i', raw, at)[0]
at += 4
for _ in range(refs):
    at += 8 + struct.unpack_from('<i', raw, at)[0]
recs = []
while at + 4 <= len(raw):
    recs.append(at)
    at += 4 + struct.unpack_from('<i', raw, at)[0]
for _ in range(rnd.randint(1, 4)):
    r = rnd.choice(recs)
    size = struct.unpack_from('<i', raw, r)[0] + 4
    kind = rnd.random()
    if kind < 0.15:
        struct.pack_into('<i', raw, r, rnd.choice([0, 31, 32, 33, size - 5, size + 3, 1 << 30, -5]))
    elif kind < 0.3:
        raw[r + 4 + rnd.randrange(32)] = rnd.randrange(256)
    elif kind < 0.5:
        raw[r + 36 + rnd.randrange(min(40, size - 36))] = rnd.choice([0, 9, 10, 32, 64, 255, rnd.randrange(256)])
    else:
        raw[r + rnd.randrange(size)] = rnd.randrange(256)
if rnd.random() < 0.2:
    raw = raw[:rnd.randrange(len(raw) // 2, len(raw))]
open(sys.argv[3], 'wb').write(raw)
PY

# check SEED: prints "same", "same cut" (the run reported a record that
# cannot be read) or what differs.
cat > check.sh <<'SH'
#!/bin/bash
bin=$1 seed=$2
d=case$seed
mkdir -p "$d" && cd "$d"
python3 ../damage.py ../reads.raw "$seed" damaged.raw
bgzip -c damaged.raw > input
for mode in one many; do
  if [ $mode = one ]; then e=(CHIMFORGE_THREADS=1); else e=(CHIMFORGE_THREADS=3 CHIMFORGE_SAM_CHUNK_BYTES=1); fi
  mkdir out
  status=0
  env "${e[@]}" "$bin" ../fusions.txt 300 input out/out.sam ../annotation.gtf out/out.gtf ../chroms out/out.fa \
    out/out.profile > out/stdout 2> out/stderr.raw || status=$?
  echo $status > out/status
  grep -v '^\[E::bgzf' out/stderr.raw > out/stderr || true
  rm out/stderr.raw
  mv out $mode
done
if grep -q 'Sanitizer\|runtime error' one/stderr many/stderr; then
  echo "seed $seed: sanitizer finding"; grep -h 'Sanitizer\|runtime error' one/stderr many/stderr | head -3
elif ! diff -r one many > /dev/null; then
  echo "seed $seed: three threads differ from one"; diff -r one many | head -5
elif grep -q 'cannot be read' one/stderr; then
  echo "same cut"
else
  echo "same"
fi
SH
chmod +x check.sh
seq 1 60 | xargs -P 4 -I{} ./check.sh "$bin" {} > results.txt
fail=0
if grep -v '^same' results.txt; then fail=1; fi
cut=$(grep -c '^same cut$' results.txt || true)
whole=$(grep -c '^same$' results.txt || true)
echo "$cut damaged BAMs stopped at a record, $whole read to their end"
# Both ends must be among the cases, or the check shows little.
[ "$cut" -ge 10 ] && [ "$whole" -ge 5 ] || { echo "FAIL: too few cases of one kind"; fail=1; }
exit $fail
