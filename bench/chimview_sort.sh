#!/usr/bin/env bash
# Times chimview's bundle of a chimforge run against samtools sorting and
# indexing the same lifted SAM, in the same round:
#   samtools sort -@1 -m 768M -o S.bam out.sam; samtools index S.bam
#   chimview FA GTF PROFILE out.sam DIR   (CHIMVIEW_THREADS 0 and 1)
# and prints, per round, the wall times, chimview over samtools, and the
# peak memory of each (GNU time's maximum resident set size).
# Usage: bench/chimview_sort.sh [-n ROUNDS] [-b BUILD_DIR] RUN_DIR
# RUN_DIR holds the run's fg.fa, fg.gtf, profile.txt and out.sam (as the
# chimforge command of bench/README.md writes them); scratch files go to
# RUN_DIR/chimview_bench/ and are removed at the end.
set -eu
rounds=3
build=build
while getopts n:b: o; do
  case $o in n) rounds=$OPTARG ;; b) build=$OPTARG ;; *) exit 2 ;; esac
done
shift $((OPTIND - 1))
run=$(cd "$1" && pwd)
chimview=$(cd "$build" && pwd)/src/chimview/chimview
command -v samtools >/dev/null || { echo "samtools is not installed"; exit 1; }
[ -x /usr/bin/time ] || { echo "GNU time (/usr/bin/time, Debian package time) is not installed"; exit 1; }
scratch=$run/chimview_bench
rm -rf "$scratch"; mkdir -p "$scratch"
trap 'rm -rf "$scratch"' EXIT
timed() {  # timed LOG CMD...: wall seconds and peak kB of CMD into LOG
  local log=$1; shift
  /usr/bin/time -f '%e %M' -o "$log" "$@" > /dev/null 2>&1
}
echo "records: $(samtools view -c "$run/out.sam" 2>/dev/null)"
printf '%-6s %10s %10s %10s %8s %8s %10s %10s %10s\n' round sort+index cv_t0 cv_t1 t0/st t1/st st_peak_kB t0_peak_kB t1_peak_kB
for ((i = 1; i <= rounds; i++)); do
  timed "$scratch/sort" samtools sort -@1 -m 768M -o "$scratch/s.bam" "$run/out.sam"
  timed "$scratch/index" samtools index "$scratch/s.bam"
  rm -f "$scratch/s.bam" "$scratch/s.bam.bai"
  for t in 0 1; do
    rm -rf "$scratch/view"
    CHIMVIEW_THREADS=$t timed "$scratch/cv$t" "$chimview" "$run/fg.fa" "$run/fg.gtf" "$run/profile.txt" "$run/out.sam" "$scratch/view"
  done
  read -r s sm < "$scratch/sort"; read -r x _ < "$scratch/index"
  read -r c0 m0 < "$scratch/cv0"; read -r c1 m1 < "$scratch/cv1"
  st=$(echo "$s + $x" | bc)
  printf '%-6s %10s %10s %10s %8.3f %8.3f %10s %10s %10s\n' "$i" "$st" "$c0" "$c1" "$(echo "$c0 / $st" | bc -l)" \
    "$(echo "$c1 / $st" | bc -l)" "$sm" "$m0" "$m1"
done
