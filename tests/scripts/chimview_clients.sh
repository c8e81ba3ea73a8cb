#!/usr/bin/env bash
# Checks chimview's bundle of the example run with the tools users open it
# with, for the lifted SAM as chimforge writes it (mates named NAME/1 and
# NAME/2, both flagged first) and in the aligner-standard form (one name,
# each mate its own first/second bit):
#  - samtools quickcheck accepts fusions.bam, and a region query through
#    its index finds the records that lie there;
#  - Picard ValidateSamFile in STRICT mode, with fusions.fa as reference,
#    finds no error;
#  - samtools calmd with fusions.fa recomputes the NM and MD of every
#    record; on every record that is no fusion record, NM is also the one
#    chimforge wrote (fusion records are joined with an N where the reads
#    had a D, so chimforge's NM counts bases that the bundle's does not);
#  - both forms give the same records, and a sort spilled to many runs the
#    same BAM records as one in memory.
# Usage: chimview_clients.sh BUILD_DIR SOURCE_DIR. Skipped (125) in a
# sanitizer build and without samtools or Picard.
set -eu
. "$(dirname "$0")/lib/prelude.sh" "$@"
plain_build_only
need_tools samtools PicardCommandLine
chimview=$build/src/chimview/chimview
enter_work_dir chimview_clients
fail() { echo "FAIL: $*"; exit 1; }

bash "$src/examples/run.sh" "$build/src/chimforge/chimforge" "$work/out" > run.log 2>&1 || { cat run.log; fail "the example run failed"; }
o=out/fusion_genes
# The aligner-standard form of the same records.
perl -F'\t' -lane 'if (/^@/) { print; next }
  if ($F[0] =~ s{/([12])$}{}) { $F[1] = ($F[1] & ~0xC0) | ($1 eq "1" ? 0x40 : 0x80) }
  print join("\t", @F)' "$o.sam" > standard.sam
records=$(grep -vc '^@' "$o.sam")

for form in chimforge standard; do
  sam=$o.sam; [ $form = standard ] && sam=standard.sam
  "$chimview" $o.fa $o.gtf $o.profile "$sam" $form > $form.out 2> $form.err || { cat $form.err; fail "$form: chimview failed"; }
  [ -s $form.err ] && { cat $form.err; fail "$form: chimview wrote on standard error"; }
  b=$form/fusions.bam
  samtools quickcheck -v $b || fail "$form: samtools quickcheck refuses $b"
  n=$(samtools view -c $b)
  [ "$n" -eq "$records" ] || fail "$form: $n of $records records in the BAM"

  # The index: the records at the first fusion point, found two ways.
  read -r ref start end _ < $form/fusion_points.bed
  want=$(samtools view $b | awk -F'\t' -v r="$ref" -v p=$((start + 1)) '$3 == r && $4 <= p' | wc -l)
  [ "$want" -gt 0 ] || fail "$form: no record before the first fusion point"
  got=$(samtools view -c $b "$ref:1-$((start + 1))")
  [ "$got" -eq "$want" ] || fail "$form: the index finds $got of $want records in $ref:1-$((start + 1))"

  PicardCommandLine ValidateSamFile I=$b R=$form/fusions.fa MODE=VERBOSE VALIDATION_STRINGENCY=STRICT \
    > $form.picard 2> $form.picard.log || { head -50 $form.picard; tail -5 $form.picard.log; fail "$form: Picard ValidateSamFile reports errors"; }
  grep -qx 'No errors found' $form.picard || { head -50 $form.picard; fail "$form: Picard did not say 'No errors found'"; }

  samtools calmd $b $form/fusions.fa > $form.calmd.sam 2> $form.calmd.err || { cat $form.calmd.err; fail "$form: calmd failed"; }
  tags() { awk -F'\t' '!/^@/ { nm = md = "none"; for (i = 12; i <= NF; i++) { if ($i ~ /^NM:i:/) nm = $i; if ($i ~ /^MD:Z:/) md = $i }
                                print $1 "\t" $3 "\t" $4 "\t" nm "\t" md }' "$1"; }
  tags <(samtools view $b) > $form.tags
  tags $form.calmd.sam > $form.calmd.tags
  cmp -s $form.tags $form.calmd.tags || { diff $form.tags $form.calmd.tags | head -20; fail "$form: calmd recomputes other NM or MD"; }
done

# chimforge's NM on the records that are no fusion records (MAPQ 255).
key() { awk -F'\t' '!/^@/ && $5 != 255 { n = $1; sub(/\/[12]$/, "", n); nm = "none"
                     for (i = 12; i <= NF; i++) if ($i ~ /^NM:i:/) nm = $i; print n "\t" $3 "\t" $4 "\t" nm }' "$1" | sort; }
key $o.sam > nm.chimforge
key <(samtools view chimforge/fusions.bam) > nm.bundle
[ "$(wc -l < nm.bundle)" -gt 1000 ] || fail "only $(wc -l < nm.bundle) plain records"
cmp -s nm.chimforge nm.bundle || { diff nm.chimforge nm.bundle | head; fail "NM differs from chimforge's on plain records"; }
fusion=$(awk -F'\t' '!/^@/ && $5 == 255' $o.sam | wc -l)
differ=$(join -t $'\t' <(awk -F'\t' '!/^@/ && $5 == 255 { n = $1; sub(/\/[12]$/, "", n); for (i = 12; i <= NF; i++) if ($i ~ /^NM:i:/) print n ":" $3 ":" $4 "\t" $i }' $o.sam | sort) \
               <(samtools view chimforge/fusions.bam | awk -F'\t' '$5 == 255 { for (i = 12; i <= NF; i++) if ($i ~ /^NM:i:/) print $1 ":" $3 ":" $4 "\t" $i }' | sort) \
         | awk -F'\t' '$2 != $3' | wc -l)

cmp -s <(samtools view chimforge/fusions.bam | sed 's/\tRG:Z:chimforge$//') <(samtools view standard/fusions.bam | sed 's/\tRG:Z:standard$//') \
  || fail "the two forms of the lifted SAM give different records"

CHIMVIEW_SORT_MEMORY=64K CHIMVIEW_SAMPLE=chimforge "$chimview" $o.fa $o.gtf $o.profile $o.sam spill > spill.out 2> spill.err || { cat spill.err; fail "spilled sort failed"; }
runs=$(sed -n 's/.*records, \([0-9]*\) sorted runs\{0,1\}$/\1/p' spill.out)
[ "${runs:-0}" -gt 3 ] || { cat spill.out; fail "64K of memory did not spill the sort"; }
cmp -s <(samtools view chimforge/fusions.bam) <(samtools view spill/fusions.bam) || fail "spilled sort gives other records"
if ls -A spill | grep -q '^\.'; then fail "temporary files left: $(ls -A spill | grep '^\.')"; fi

echo "ok: $records records; both forms valid for Picard STRICT and samtools; calmd agrees on NM and MD of every record;"
echo "    chimforge's NM kept on every plain record; $differ of $fusion fusion records carry another NM than chimforge's; $runs runs spilled with 64K"
