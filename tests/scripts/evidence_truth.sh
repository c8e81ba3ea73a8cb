#!/usr/bin/env bash
# The evidence table of the example run against the example generator's own
# record of the reads it made for each fusion:
#  - junction_read_names are exactly the reads made across the junction
#    inside a read (one-line and tagged two-line fusion records);
#  - spanning_frag_names hold every pair made to span the junction between
#    its mates, and nothing but those and the pairs whose read, made across
#    the junction, was aligned on one side only with the other side's bases
#    soft-clipped (its aligned part and its mate then lie on either side of
#    the points); a row whose fusion gene is shared with another row's gene
#    pair may also hold the other row's pairs, which span its points too;
#  - the counts equal the numbers of names; the same table comes from the
#    SAM step on three threads cut at every read pair.
# Usage: evidence_truth.sh BUILD_DIR SOURCE_DIR; skipped (125) without python3.
set -eu
. "$(dirname "$0")/lib/prelude.sh" "$@"
need_tools python3
enter_work_dir evidence_truth
bin=$build/src/chimforge/chimforge
CHIMFORGE_THREADS=1 bash "$src/examples/run.sh" "$bin" "$work/one" > one.log 2>&1 || { cat one.log; exit 1; }
CHIMFORGE_THREADS=3 CHIMFORGE_SAM_CHUNK_BYTES=1 bash "$src/examples/run.sh" "$bin" "$work/three" > three.log 2>&1 ||
  { cat three.log; exit 1; }
table=one/fusion_genes.profile.evidence.tsv
cmp -s "$table" three/fusion_genes.profile.evidence.tsv || { echo "FAIL: three threads give another table"; exit 1; }
python3 "$src/examples/make_examples.py" --truth truth.tsv
python3 - "$table" truth.tsv "$src/examples/fusions.txt" <<'EOF'
import sys
table, truth_path, fusions_path = sys.argv[1:]
truth = {}
for line in open(truth_path):
    fid, kind, names = line.rstrip("\n").split("\t")
    truth[(fid, kind)] = set() if names == "." else set(names.split(","))
rows = [l.rstrip("\n").split("\t") for l in open(table)]
header = rows[0]
fail = 0
def names(d, col):
    return set() if d[col] == "." else set(d[col].split(","))
by_pair = {}
data = [dict(zip(header, r)) for r in rows[1:]]
for d in data:
    by_pair.setdefault(d["fusion_gene"], []).append(d["#fusion_id"])
ids = [l.split("\t")[0] for l in open(fusions_path) if not l.startswith("track")]
if [d["#fusion_id"] for d in data] != ids:
    print("FAIL: the rows are not the candidates in input order"); fail = 1
checked = 0
for d in data:
    fid = d["#fusion_id"]
    if d["fusion_gene"] == ".":
        if d["junction_reads"] != "0" or d["spanning_frags"] != "0" or d["status"] == "ok":
            print("FAIL: %s: counts or status without a fusion gene" % fid); fail = 1
        continue
    j, s = names(d, "junction_read_names"), names(d, "spanning_frag_names")
    if len(j) != int(d["junction_reads"]) or len(s) != int(d["spanning_frags"]):
        print("FAIL: %s: counts differ from the names" % fid); fail = 1
    tj, ts, to = (truth.get((fid, k), set()) for k in ("junction", "spanning", "overhang"))
    if j != tj:
        print("FAIL: %s: junction reads %s, made %s" % (fid, sorted(j ^ tj), sorted(tj))); fail = 1
    allowed = set(ts | to)
    for other in by_pair[d["fusion_gene"]]:
        allowed |= truth.get((other, "spanning"), set()) | truth.get((other, "overhang"), set())
    if not ts <= s:
        print("FAIL: %s: spanning pairs not found: %s" % (fid, sorted(ts - s))); fail = 1
    if not s <= allowed:
        print("FAIL: %s: spanning pairs from nowhere: %s" % (fid, sorted(s - allowed))); fail = 1
    checked += len(tj) + len(ts)
if checked < 100:
    print("FAIL: only %d simulated fragments checked" % checked); fail = 1
print("%d simulated junction reads and spanning pairs checked" % checked)
sys.exit(fail)
EOF
