#!/usr/bin/env python3
"""Builds the seed corpora of the fuzz targets from the test fixtures.

    make_seeds.py SOURCE_DIR OUT_DIR

Writes OUT_DIR/TARGET/ for every target: single lines of the SAM, fusion and
annotation fixtures (with the leading control byte each target expects),
whole small SAM and matched-fusion files, and one pipeline input per e2e case
that runs the pipeline.
"""
import hashlib
import os
import sys

SEP = b"\n%%%%\n"
MAX_SEED = 64 * 1024


def read(path):
    with open(path, "rb") as f:
        return f.read()


def lines(data, limit=400):
    out = [l for l in data.split(b"\n") if l]
    return out[:limit]


def save(out_dir, target, data):
    if len(data) > MAX_SEED:
        return
    d = os.path.join(out_dir, target)
    os.makedirs(d, exist_ok=True)
    name = hashlib.sha1(data).hexdigest()
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


def main():
    src, out = sys.argv[1], sys.argv[2]
    e2e = os.path.join(src, "tests", "e2e")
    sams, fusions, gtfs, matched = [], [], [], []
    for root, _, files in os.walk(e2e):
        for f in files:
            p = os.path.join(root, f)
            if "/expected" in p:
                continue
            if f.endswith(".sam"):
                sams.append(p)
            elif f.endswith(".gtf"):
                gtfs.append(p)
            elif "fusion" in f and f.endswith(".txt") and "/chimforge/" in p:
                fusions.append(p)
            elif "/pairflip/" in p and "/in/" in p:
                matched.append(p)
    ex = os.path.join(src, "examples")
    sams.append(os.path.join(ex, "reads.sam"))
    gtfs.append(os.path.join(ex, "annotation.gtf"))
    fusions.append(os.path.join(ex, "fusions.txt"))

    for p in sams:
        data = read(p)
        for l in lines(data):
            save(out, "samrec", b"\x05" + l)
            # Scanner: the conversions of a plain SAM line's first columns.
            save(out, "scanner", bytes([11, 1, 0, 4, 0, 1, 0, 4, 0, 4, 0, 1]) + l)
        save(out, "tagalign", b"\n".join(data.split(b"\n")[:300]) + b"\n")
    for p in fusions:
        for l in lines(read(p)):
            save(out, "records", b"\x00" + l)
    for p in gtfs:
        for l in lines(read(p), 100):
            save(out, "records", b"\x01" + l)
            save(out, "scanner", bytes([9, 1, 1, 1, 4, 4, 1, 1, 1, 1]) + l)
    for p in matched:
        data = read(p)
        for block in (1, 7, 255):
            save(out, "pairflip", bytes([block]) + data)

    # One pipeline input per chimforge case: args name the files by position.
    cases = os.path.join(e2e, "chimforge")
    for case in sorted(os.listdir(cases)):
        args_path = os.path.join(cases, case, "args")
        if not os.path.exists(args_path):
            continue
        args = read(args_path).decode().split("\n")
        if len(args) < 7:
            continue
        base = os.path.join(cases, case, "in")

        def get(name):
            p = os.path.join(base, name)
            return read(p) if os.path.isfile(p) else b""

        chroms = [get(os.path.join(args[6], c)) for c in ("chr1.fa", "chr2.fa")]
        parts = [args[1].encode(), get(args[0]), get(args[4])] + chroms + [get(args[2])]
        save(out, "pipeline", SEP.join(parts))


if __name__ == "__main__":
    main()
