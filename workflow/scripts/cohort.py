#!/usr/bin/env python3
"""Joins the evidence tables of a cohort's samples into one matrix and a
self-contained HTML report.

    cohort.py --matrix OUT.tsv --report OUT.html --samples S1 S2 ... \\
              --tables S1.evidence.tsv S2.evidence.tsv ...

The matrix has one row per fusion_name, with, for each sample in the order
given, its junction reads, spanning fragments and ffpm, then the number of
samples whose junction reads + spanning fragments are above 0. When a
fusion_name stands on several rows of one sample's table (several
breakpoints of one gene pair, or a fusion gene shared by several lines),
each read name counts once, from the name columns; its ffpm then follows
from those counts and the sample's number of fragments, which the table
gives through any row with support (support x 10^6 / ffpm). Rows: fusions
with support in two or more samples first, then by total support
(junction reads + spanning fragments over all samples), then by name.
Standard library only.
"""
import argparse
import html
import json
import math
import os
import sys


def read_table(path):
    with open(path, newline="") as f:
        lines = [l.rstrip("\n").rstrip("\r") for l in f]
    if not lines or not lines[0].startswith("#fusion_id"):
        raise ValueError("%s: not an evidence table (no #fusion_id header)" % path)
    # An input read by region heads its ffpm column "ffpm(index)": the
    # fragments are the index's count of the whole file.
    header = ["ffpm" if h == "ffpm(index)" else h for h in lines[0].split("\t")]
    need = ["fusion_name", "junction_reads", "spanning_frags", "ffpm", "junction_read_names",
            "spanning_frag_names", "status"]
    for col in need:
        if col not in header:
            raise ValueError("%s: the table has no column %s" % (path, col))
    rows = []
    for n, line in enumerate(lines[1:], start=2):
        if not line:
            continue
        cols = line.split("\t")
        if len(cols) != len(header):
            raise ValueError("%s:%d: %d columns, the header has %d" % (path, n, len(cols), len(header)))
        rows.append(dict(zip(header, cols)))
    return rows


def to_float(text):
    try:
        return float(text)
    except ValueError:
        return 0.0  # "." when the sample's fragments are not known


def names(text):
    return set() if text in ("", ".") else set(text.split(","))


def sample_support(rows):
    """Per fusion_name: the distinct junction and spanning read names, and
    the sample's fragment count (None when no row tells it)."""
    by_name = {}
    fragments = None
    best = 0
    for r in rows:
        j, s = names(r["junction_read_names"]), names(r["spanning_frag_names"])
        entry = by_name.setdefault(r["fusion_name"], [set(), set(), []])
        entry[0] |= j
        entry[1] |= s
        entry[2].append(r["ffpm"])
        support = int(r["junction_reads"]) + int(r["spanning_frags"])
        try:
            ffpm = float(r["ffpm"])
        except ValueError:
            ffpm = 0.0
        if support > best and ffpm > 0:
            best = support
            fragments = support * 1e6 / ffpm
    return by_name, fragments


def build_matrix(samples, tables):
    per_sample = []
    all_names = set()
    for path in tables:
        by_name, fragments = sample_support(read_table(path))
        per_sample.append((by_name, fragments))
        all_names |= set(by_name)
    matrix = []
    for fusion in all_names:
        cells = []
        supported = 0
        total = 0
        for by_name, fragments in per_sample:
            j, s, ffpms = by_name.get(fusion, (set(), set(), []))
            support = len(j) + len(s)
            if len(ffpms) == 1:
                ffpm = ffpms[0]  # one row: its own figure, as the table wrote it
            else:
                ffpm = "%.4f" % (support * 1e6 / fragments if fragments else 0.0)
            cells.append((len(j), len(s), ffpm))
            supported += support > 0
            total += support
        matrix.append((fusion, cells, supported, total))
    matrix.sort(key=lambda m: (0 if m[2] >= 2 else 1, -m[3], m[0]))
    return matrix


def write_matrix(path, samples, matrix):
    with open(path, "w", newline="\n") as out:
        head = ["#fusion_name"]
        for s in samples:
            head += ["%s:junction_reads" % s, "%s:spanning_frags" % s, "%s:ffpm" % s]
        head.append("samples_with_support")
        out.write("\t".join(head) + "\n")
        for fusion, cells, supported, _ in matrix:
            cols = [fusion]
            for j, s, ffpm in cells:
                cols += [str(j), str(s), ffpm]
            cols.append(str(supported))
            out.write("\t".join(cols) + "\n")


def colour(ffpm, top):
    """White for 0 to dark red for the largest ffpm (log scale)."""
    if ffpm <= 0 or top <= 0:
        return "#ffffff"
    t = math.log1p(ffpm) / math.log1p(top)
    r, g, b = 255, int(255 - 200 * t), int(255 - 215 * t)
    return "#%02x%02x%02x" % (r, g, b)


def write_report(path, samples, matrix, sample_links):
    top = max((to_float(c[2]) for m in matrix for c in m[1]), default=0.0)
    esc = html.escape
    rows = []
    for fusion, cells, supported, total in matrix:
        tds = ["<td>%s</td>" % esc(fusion)]
        for j, s, ffpm in cells:
            tds.append('<td data-v="%d">%d</td><td data-v="%d">%d</td><td data-v="%s">%s</td>' %
                       (j, j, s, s, ffpm, ffpm))
        tds.append('<td data-v="%d">%d</td>' % (supported, supported))
        rows.append("<tr>%s</tr>" % "".join(tds))
    head = ["<th>fusion_name</th>"]
    for s in samples:
        head += ["<th>%s:junction_reads</th>" % esc(s), "<th>%s:spanning_frags</th>" % esc(s),
                 "<th>%s:ffpm</th>" % esc(s)]
    head.append("<th>samples_with_support</th>")
    # The heat map: fusions by samples, one square per cell, drawn as SVG.
    cell, label_w, head_h = 22, 260, 70
    width = label_w + cell * len(samples) + 10
    height = head_h + cell * len(matrix) + 10
    svg = ['<svg id="heatmap" xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" '
           'font-family="sans-serif" font-size="12">' % (width, height)]
    for k, s in enumerate(samples):
        x = label_w + k * cell + cell / 2
        svg.append('<text transform="translate(%.1f,%d) rotate(-60)">%s</text>' % (x, head_h - 6, esc(s)))
    for i, (fusion, cells, _, _) in enumerate(matrix):
        y = head_h + i * cell
        svg.append('<text x="%d" y="%d" text-anchor="end">%s</text>' % (label_w - 6, y + 15, esc(fusion)))
        for k, (j, s, ffpm_text) in enumerate(cells):
            ffpm = to_float(ffpm_text)
            svg.append('<rect class="cell" x="%d" y="%d" width="%d" height="%d" fill="%s" stroke="#ccc">'
                       '<title>%s in %s: %d junction reads, %d spanning fragments, ffpm %.4f</title></rect>' %
                       (label_w + k * cell, y, cell, cell, colour(ffpm, top), esc(fusion), esc(samples[k]), j, s,
                        ffpm))
    svg.append("</svg>")
    links = "".join('<li><a href="%s">%s</a></li>' % (esc(link), esc(s)) for s, link in sample_links)
    page = """<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>Fusion cohort</title>
<style>
body {{ font-family: sans-serif; margin: 1.5em; }}
table {{ border-collapse: collapse; font-size: 13px; }}
th, td {{ border: 1px solid #ccc; padding: 2px 6px; text-align: right; }}
th {{ background: #eee; cursor: pointer; }}
td:first-child, th:first-child {{ text-align: left; }}
</style></head><body>
<h1>Fusion cohort: {nf} fusions in {ns} samples</h1>
<p>Support = junction reads + spanning fragments; rows with support in two or more samples come first.
Click a column title to sort by it.</p>
<h2>Heat map of ffpm</h2>
{svg}
<h2>Evidence matrix</h2>
<table id="matrix"><thead><tr>{head}</tr></thead><tbody>
{rows}
</tbody></table>
<h2>Samples</h2><ul id="samples">{links}</ul>
<script>
(function () {{
  var table = document.getElementById("matrix");
  var ths = table.tHead.rows[0].cells;
  var dir = {{}};
  for (var c = 0; c < ths.length; c++) (function (c) {{
    ths[c].addEventListener("click", function () {{
      var body = table.tBodies[0];
      var rows = Array.prototype.slice.call(body.rows);
      dir[c] = -(dir[c] || 1);
      rows.sort(function (a, b) {{
        var x = a.cells[c], y = b.cells[c];
        var vx = x.dataset.v !== undefined ? parseFloat(x.dataset.v) : x.textContent;
        var vy = y.dataset.v !== undefined ? parseFloat(y.dataset.v) : y.textContent;
        return (vx < vy ? -1 : vx > vy ? 1 : 0) * dir[c];
      }});
      rows.forEach(function (r) {{ body.appendChild(r); }});
    }});
  }})(c);
}})();
</script>
<script type="application/json" id="data">{data}</script>
</body></html>
"""
    data = json.dumps({"samples": samples, "fusions": [m[0] for m in matrix]}).replace("</", "<\\/")
    with open(path, "w", newline="\n") as out:
        out.write(page.format(nf=len(matrix), ns=len(samples), svg="\n".join(svg), head="".join(head),
                              rows="\n".join(rows), links=links, data=data))


def main(argv):
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--matrix", required=True)
    p.add_argument("--report", required=True)
    p.add_argument("--samples", nargs="+", required=True)
    p.add_argument("--tables", nargs="+", required=True)
    a = p.parse_args(argv)
    if len(a.samples) != len(a.tables):
        p.error("%d samples but %d tables" % (len(a.samples), len(a.tables)))
    try:
        matrix = build_matrix(a.samples, a.tables)
    except (OSError, ValueError) as e:
        print("cohort: %s" % e, file=sys.stderr)
        return 1
    write_matrix(a.matrix, a.samples, matrix)
    # Each sample's page, relative to the report: its chimview report when
    # there is one, else its IGV session, else its evidence table (a sample
    # without fusion genes has no view).
    report_dir = os.path.dirname(os.path.abspath(a.report))
    links = []
    for s, table in zip(a.samples, a.tables):
        view = os.path.join(os.path.dirname(os.path.abspath(table)), "view")
        target = os.path.abspath(table)
        for page in ("report.html", "igv_session.xml"):
            if os.path.exists(os.path.join(view, page)):
                target = os.path.join(view, page)
                break
        links.append((s, os.path.relpath(target, report_dir)))
    write_report(a.report, a.samples, matrix, links)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
