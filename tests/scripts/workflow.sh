#!/usr/bin/env bash
# The cohort workflow on three samples made from the example data: the read
# pairs split three ways, one sample given as BAM, one with a candidate list
# that builds no fusion gene, the genome as one FASTA without its index.
#  - snakemake --cores 2 runs every rule and writes the matrix and report;
#  - the matrix equals what the samples' own evidence tables give (a fusion
#    name on several rows of a table counts each read name once);
#  - a second run has nothing to do (snakemake -n);
#  - a dry run with the SLURM profile parses without sbatch installed;
#  - headless Chromium renders the cohort report (a screenshot when
#    WORKFLOW_SCREENSHOT names a file).
# Runs in the plain build only; skipped (125) without snakemake or samtools.
# Usage: workflow.sh BUILD_DIR SOURCE_DIR
set -eu
. "$(dirname "$0")/lib/prelude.sh" "$@"
plain_build_only
need_tools snakemake samtools python3
[ -x "$build/src/chimview/chimview" ] || { echo "chimview is not built; skipped"; exit 125; }
work=$(mktemp -d "${TMPDIR:-/tmp}/workflow.XXXXXX")
trap 'rm -rf "$work"' EXIT
export PATH=$build/src/chimforge:$build/src/chimview:$PATH
fail=0
die() { echo "FAIL: $*"; fail=1; }

ex=$src/examples
cd "$work"
cat "$ex"/chroms/*.fa > genome.fa
cp "$ex/annotation.gtf" annotation.gtf
# The read pairs split three ways by read name, each part a SAM file.
python3 - "$ex/reads.sam" <<'EOF'
import sys
head, reads = [], {}
for line in open(sys.argv[1]):
    if line.startswith("@"):
        head.append(line)
        continue
    reads.setdefault(line.split("\t", 1)[0], []).append(line)
names = list(reads)
for k, part in enumerate(("a", "b", "c")):
    with open("%s.sam" % part, "w") as out:
        out.writelines(head)
        for name in names[k::3]:
            out.writelines(reads[name])
EOF
# Sample b as BAM: BAM cannot carry the two-ended fusion lines.
awk -F'\t' '/^@/ || $2 ~ /^[0-9]+$/' b.sam | samtools view -b -o b.bam -
cp "$ex/fusions.txt" a.fusions.txt
cp "$ex/fusions.txt" b.fusions.txt
grep -P '^CF0010\t' "$ex/fusions.txt" > c.fusions.txt   # a gene the annotation lacks
printf 'sample\talignments\tfusions\nalpha\ta.sam\ta.fusions.txt\nbeta\tb.bam\tb.fusions.txt\ngamma\tc.sam\tc.fusions.txt\n' \
  > samples.tsv
cat > config.yaml <<'EOF'
samples: samples.tsv
annotation: annotation.gtf
genome: genome.fa
extend_length: 300
EOF

if ! snakemake -s "$src/workflow/Snakefile" --configfile config.yaml --directory . --cores 2 > run.log 2>&1; then
  echo "FAIL: the workflow failed"; tail -30 run.log; cat logs/*/*.log 2>/dev/null | tail -20; exit 1
fi
for f in genome.fa.fai results/cohort/evidence_matrix.tsv results/cohort/report.html logs/index_genome.log \
    logs/chimforge/alpha.log logs/chimview/beta.log logs/cohort.log results/beta/view/fusions.bam \
    results/gamma/view.done; do
  [ -e "$f" ] || die "$f was not written"
done
cmp -s genome.fa.fai <(samtools faidx -o /dev/stdout genome.fa 2>/dev/null || cat genome.fa.fai) ||
  die "the genome index differs from samtools faidx's"
grep -q ' candidates built no fusion gene' logs/chimforge/gamma.log || die "gamma: no line on its candidate"

# The matrix against the samples' own tables.
python3 - results/cohort/evidence_matrix.tsv alpha beta gamma <<'EOF'
import sys
matrix_path, samples = sys.argv[1], sys.argv[2:]
rows = [l.rstrip("\n").split("\t") for l in open(matrix_path)]
head = rows[0]
want_head = ["#fusion_name"] + [c for s in samples for c in ("%s:junction_reads" % s, "%s:spanning_frags" % s,
                                                              "%s:ffpm" % s)] + ["samples_with_support"]
fail = 0
if head != want_head:
    print("FAIL: matrix header %s" % head); fail = 1
matrix = {r[0]: r[1:] for r in rows[1:]}
tables = {}
for s in samples:
    t = [l.rstrip("\n").split("\t") for l in open("results/%s/fusion_genes.profile.evidence.tsv" % s)]
    h = t[0]
    tables[s] = [dict(zip(h, r)) for r in t[1:]]
names = set(d["fusion_name"] for s in samples for d in tables[s])
if set(matrix) != names:
    print("FAIL: matrix fusions %s, tables %s" % (sorted(matrix), sorted(names))); fail = 1
def split(v):
    return set() if v == "." else set(v.split(","))
order = []
for name in matrix:
    cells = matrix[name]
    supported = 0
    total = 0
    for k, s in enumerate(samples):
        rs = [d for d in tables[s] if d["fusion_name"] == name]
        j = set().union(*[split(d["junction_read_names"]) for d in rs]) if rs else set()
        sp = set().union(*[split(d["spanning_frag_names"]) for d in rs]) if rs else set()
        got_j, got_s, got_f = int(cells[3 * k]), int(cells[3 * k + 1]), float(cells[3 * k + 2])
        if (got_j, got_s) != (len(j), len(sp)):
            print("FAIL: %s in %s: %d/%d, the table gives %d/%d" % (name, s, got_j, got_s, len(j), len(sp))); fail = 1
        if len(rs) == 1 and cells[3 * k + 2] != rs[0]["ffpm"]:
            print("FAIL: %s in %s: ffpm %s, the table gives %s" % (name, s, cells[3 * k + 2], rs[0]["ffpm"])); fail = 1
        if (got_j + got_s > 0) != (got_f > 0):
            print("FAIL: %s in %s: ffpm %s for support %d" % (name, s, cells[3 * k + 2], got_j + got_s)); fail = 1
        supported += (len(j) + len(sp)) > 0
        total += len(j) + len(sp)
    if int(cells[-1]) != supported:
        print("FAIL: %s: samples_with_support %s, want %d" % (name, cells[-1], supported)); fail = 1
    order.append((0 if supported >= 2 else 1, -total, name))
if [o[2] for o in sorted(order)] != [r[0] for r in rows[1:]]:
    print("FAIL: the rows are not in the order of support"); fail = 1
if not any(int(matrix[n][-1]) >= 2 for n in matrix):
    print("FAIL: no fusion supported in two samples"); fail = 1
gamma = [d for d in tables["gamma"]]
if len(gamma) != 1 or gamma[0]["fusion_gene"] != "." or gamma[0]["status"] == "ok":
    print("FAIL: gamma's one candidate should have no fusion gene"); fail = 1
print("matrix: %d fusions checked against %d tables" % (len(matrix), len(samples)))
sys.exit(fail)
EOF
[ $? -eq 0 ] || fail=1

# A second run has nothing to do.
snakemake -s "$src/workflow/Snakefile" --configfile config.yaml --directory . --cores 2 -n > again.log 2>&1 ||
  die "the dry run after the run failed"
grep -qi 'nothing to be done' again.log || { die "a second run would do something"; tail again.log; }

# The SLURM profile: a dry run in a fresh folder parses without sbatch.
mkdir cluster && cp samples.tsv config.yaml a.sam b.bam c.sam ./*.fusions.txt annotation.gtf genome.fa cluster/
if command -v sbatch >/dev/null 2>&1; then echo "note: sbatch is installed here"; fi
(cd cluster && snakemake -s "$src/workflow/Snakefile" --configfile config.yaml --directory . \
   --profile "$src/workflow/profiles/slurm" -n > dry.log 2>&1) || { die "the SLURM profile's dry run failed"; tail cluster/dry.log; }
grep -q 'chimforge' cluster/dry.log || die "the SLURM dry run lists no chimforge job"

# The cohort report in a real browser.
chrome=$(command -v chromium || command -v chromium-browser || true)
if [ -n "$chrome" ]; then
  "$chrome" --headless --no-sandbox --disable-gpu --disable-dev-shm-usage --user-data-dir="$work/chrome" \
    --dump-dom "file://$work/results/cohort/report.html" > dom.html 2> chrome.log ||
    die "chromium could not open the report"
  rows=$(grep -o '<tr>' dom.html | wc -l)
  cells=$(grep -o 'class="cell"' dom.html | wc -l)
  fusions=$(($(wc -l < results/cohort/evidence_matrix.tsv) - 1))
  [ "$rows" -eq $((fusions + 1)) ] || die "the report's table has $rows rows for $fusions fusions"
  [ "$cells" -eq $((fusions * 3)) ] || die "the heat map has $cells cells for $fusions fusions in 3 samples"
  if [ -n "${WORKFLOW_SCREENSHOT:-}" ]; then
    "$chrome" --headless --no-sandbox --disable-gpu --disable-dev-shm-usage --user-data-dir="$work/chrome" \
      --hide-scrollbars --window-size=1100,900 --screenshot="$WORKFLOW_SCREENSHOT" \
      "file://$work/results/cohort/report.html" > /dev/null 2>&1 || die "no screenshot"
  fi
else
  echo "note: chromium is not installed; the report was not opened in a browser"
fi
[ "$fail" = 0 ] && echo "ok: the workflow ran, its matrix matches the tables, a rerun has nothing to do"
exit $fail
