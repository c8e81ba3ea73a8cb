#!/usr/bin/env bash
# The SAM step on several threads gives what it gives on one: every output
# file, standard output, standard error, both streams written to one file,
# and the exit status, with the input cut into parts at every read pair and
# at several sizes. The input is the example's SAM with the lines the pair
# reader treats specially put in among its pairs: lines with a NUL byte
# (their message must come before the conversion of the pair they end),
# header, empty and blank lines, CRLF line ends, names whose identifier is
# empty (such a line joins the pair after it), and a last line without a
# line feed; and lone fusion halves, whose pairs print two lines when they
# are converted, each followed by a line with a NUL byte. The same input
# gzip compressed and cut short ends with the decoder's message and a read
# error at the same place. A setting that is not a number is reported and
# not used.
# Usage: sam_threads.sh BUILD_DIR SOURCE_DIR
set -eu
. "$(dirname "$0")/lib/prelude.sh" "$@"
bin=$build/src/chimforge/chimforge
ex=$src/examples
enter_work_dir sam_threads

perl -e '
  my $i = 0;
  my @lines = <STDIN>;
  for my $line (@lines) {
    if ($line =~ /^@/) { print $line; next; }
    $i++;
    print "\@CO\tin the middle\n" if $i % 53 == 0;
    print "\n" if $i % 61 == 0;
    print "  \t \n" if $i % 67 == 0;
    if ($i % 89 == 0) { my $l = $line; $l =~ s/^\S+/7/; print $l; }
    my $l = $line;
    if ($i % 41 == 0) {
      my $lone = $line;
      $lone =~ s/^\S+/lone$i\/1/;
      $lone =~ s/\n$/\tZF:Z:FUS_1_2(++)\n/;
      print $lone;
      $l =~ s/\n$/\0after lone\n/;
    }
    $l =~ s/\n$/\0tail\n/ if $i % 7 == 0;
    $l =~ s/\n$/\r\n/ if $i % 71 == 0;
    print $l;
  }
' < "$ex/reads.sam" > with_newline.sam
head -c -1 with_newline.sam > reads.sam

run() {  # run DIR VAR=VALUE...
  local dir=$1
  shift
  mkdir -p "$dir/both"
  (cd "$dir" && env "$@" "$bin" "$ex/fusions.txt" 300 ../reads.sam out.sam "$ex/annotation.gtf" fg.gtf \
    "$ex/chroms" fg.fa profile > stdout 2> stderr; echo $? > status) || true
  (cd "$dir/both" && env "$@" "$bin" "$ex/fusions.txt" 300 ../../reads.sam out.sam "$ex/annotation.gtf" fg.gtf \
    "$ex/chroms" fg.fa profile > streams 2>&1) || true
}

fail=0
run one CHIMFORGE_THREADS=1
records=$(grep -vc '^@' one/out.sam || true)
nul_messages=$(grep -c 'NUL byte in line' one/stderr || true)
lone=$(grep -c '^what$' one/stdout || true)
if [ "$records" -lt 1000 ] || [ "$nul_messages" -lt 100 ] || [ "$lone" -lt 20 ]; then
  echo "FAIL: the one-thread run wrote $records records, $nul_messages NUL messages and $lone lone halves"
  fail=1
fi
for setting in "3 1" "3 100" "2 1000" "4 65536" "2 -"; do
  set -- $setting
  name=t$1-c$2
  if [ "$2" = - ]; then run "$name" CHIMFORGE_THREADS="$1"; else run "$name" CHIMFORGE_THREADS="$1" CHIMFORGE_SAM_CHUNK_BYTES="$2"; fi
  if ! diff -r one "$name" > "$name.diff"; then
    echo "FAIL: $1 threads, parts of $2 bytes differ from one thread:"
    head -n 20 "$name.diff"
    fail=1
  fi
done

# A gzip SAM cut short: the decoder's message stands among the messages of
# the lines before it where one thread prints it, then the read error.
# (four copies, so that the damage lies beyond the first megabyte of text,
# which the reader decodes in one piece)
cat with_newline.sam with_newline.sam with_newline.sam with_newline.sam | gzip -c > whole.sam.gz
head -c $(($(stat -c %s whole.sam.gz) * 2 / 3)) whole.sam.gz > cut.sam.gz
run_gz() {  # run_gz DIR VAR=VALUE...
  local dir=$1
  shift
  mkdir -p "$dir"
  (cd "$dir" && env "$@" "$bin" "$ex/fusions.txt" 300 ../cut.sam.gz out.sam "$ex/annotation.gtf" fg.gtf \
    "$ex/chroms" fg.fa profile > streams 2>&1; echo $? > status) || true
}
run_gz gz1 CHIMFORGE_THREADS=1
if [ "$(cat gz1/status)" != 1 ] || ! grep -q 'cannot be decompressed' gz1/streams; then
  echo "FAIL: the cut gzip SAM did not stop the one-thread run with the decoder's message"
  tail -n 3 gz1/streams
  fail=1
fi
for setting in "3 1" "2 1000" "4 65536"; do
  set -- $setting
  run_gz "gz-t$1-c$2" CHIMFORGE_THREADS="$1" CHIMFORGE_SAM_CHUNK_BYTES="$2"
  if ! diff -r gz1 "gz-t$1-c$2" > "gz-t$1-c$2.diff"; then
    echo "FAIL: cut gzip SAM, $1 threads, parts of $2 bytes differ from one thread:"
    head -n 20 "gz-t$1-c$2.diff"
    fail=1
  fi
done

# A setting that is not a number from 1 to 64 is named and the run goes on.
for bad in 0 65 x 3x ""; do
  run bad CHIMFORGE_THREADS="$bad" CHIMFORGE_SAM_CHUNK_BYTES=1
  expected="chimforge: CHIMFORGE_THREADS '$bad' is not a number from 1 to 64; it is not used"
  if [ "$(head -n 1 bad/stderr)" != "$expected" ] || ! cmp -s one/out.sam bad/out.sam \
     || ! diff <(tail -n +2 bad/stderr) one/stderr > /dev/null; then
    echo "FAIL: CHIMFORGE_THREADS='$bad' was not reported, or changed the run"
    head -n 3 bad/stderr
    fail=1
  fi
  rm -rf bad
done
run bad CHIMFORGE_SAM_CHUNK_BYTES=0
if [ "$(head -n 1 bad/stderr)" != "chimforge: CHIMFORGE_SAM_CHUNK_BYTES '0' is not a number from 1 to 1073741824; it is not used" ] \
   || ! cmp -s one/out.sam bad/out.sam; then
  echo "FAIL: CHIMFORGE_SAM_CHUNK_BYTES=0 was not reported, or changed the run"
  fail=1
fi
exit $fail
