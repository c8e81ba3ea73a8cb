#!/usr/bin/env python3
"""Writes the example inputs of chimforge into this directory.

    python3 examples/make_examples.py

Deterministic (one fixed seed, standard library only), so that running it
again gives the same bytes; the files it writes are committed, and the run
needs nothing but chimforge itself.

What it writes:
  chroms/chr1.fa chroms/chr2.fa chroms/chrX.fa  three chromosomes of random
        sequence (a few soft-masked stretches, one segmental duplication)
  annotation.gtf  exon lines of fifteen genes with two or three transcripts
        each on both strands, plus the lines chimforge sorts out: header
        lines, a scaffold gene, a lincRNA gene and a gene name shared by two
        gene identifiers
  fusions.txt     candidate fusion junctions: all four strand pairs, one
        intrachromosomal, two intergenic ends (short layout), a gene in two
        fusion genes, two junctions of one gene pair, a two-name gene list, an
        acceptor on a chromosome that sorts before its donor's, and a gene
        missing from the annotation
  reads.sam       read pairs aligned to the genome, both mates under one read
        name and told apart by FLAG 0x40/0x80, as aligners write them
        (a one-line fusion record is the mate its read's other line leaves
        out); every aligned base is
        taken from the genome (or from a fusion transcript) at the position
        its line states, so NM and MD are exact. Pairs from transcripts
        (spliced), from intergenic DNA, across fusion points (discordant
        pairs, reads with a soft-clipped overhang, one-line two-ended fusion
        reads and tagged two-line fusion reads), multi-mapped mates, mates
        left unmapped; mismatches, deletions, insertions and soft clips.
"""
import os
import sys
import random

HERE = os.path.dirname(os.path.abspath(__file__))
SEED = 20240611
READ_LEN = 60
EXTEND = 300          # the extend_length that examples/run.sh passes

rng = random.Random(SEED)
COMP = str.maketrans("ACGTacgtN", "TGCAtgcaN")


def revcomp(s):
    return s.translate(COMP)[::-1]


# ---------------------------------------------------------------- genome --

CHROM_LEN = {"1": 150000, "2": 120000, "X": 100000}
GENOME = {}          # chromosome (without "chr") -> sequence, index 0 = position 1


def random_bases(n):
    return "".join(rng.choices("ACGT", weights=(29, 21, 21, 29), k=n))


for c, n in CHROM_LEN.items():
    GENOME[c] = random_bases(n)


def ref(chrom, start, end):
    """Bases of positions start..end (1-based, both included), upper case."""
    return GENOME[chrom][start - 1:end].upper()


# ----------------------------------------------------------------- genes --

class Transcript:
    def __init__(self, tid, tname, exons, biotype):
        self.tid, self.tname, self.exons, self.biotype = tid, tname, exons, biotype


class GeneModel:
    def __init__(self, name, gid, chrom, strand, transcripts):
        self.name, self.gid, self.chrom, self.strand = name, gid, chrom, strand
        self.transcripts = transcripts

    @property
    def span(self):
        return (min(e[0] for t in self.transcripts for e in t.exons),
                max(e[1] for t in self.transcripts for e in t.exons))


gene_counter = [0]
tx_counter = [0]


def make_gene(name, chrom, strand, start, n_exons, biotype="protein_coding"):
    """Exon slots laid out from `start`; transcripts: all exons, one internal
    exon skipped, and (for longer genes) a later start with a shorter last
    exon."""
    slots = []
    pos = start
    for i in range(n_exons):
        length = rng.randint(150, 450) if i in (0, n_exons - 1) else rng.randint(80, 260)
        slots.append([pos, pos + length - 1])
        pos += length + rng.randint(300, 1800)
    gene_counter[0] += 1
    gid = "EXG%08d" % gene_counter[0]
    plans = [list(range(n_exons))]
    skip = rng.randint(1, n_exons - 2)
    plans.append([i for i in range(n_exons) if i != skip])
    if n_exons >= 6:
        plans.append(list(range(1, n_exons)))
    transcripts = []
    for k, plan in enumerate(plans):
        exons = [list(slots[i]) for i in plan]
        if k == 2:       # alternative polyadenylation: a shorter last exon
            last = exons[-1] if strand == "+" else exons[0]
            last[1 if strand == "+" else 0] += -40 if strand == "+" else 40
        if strand == "-":
            exons.reverse()          # transcript order: first exon highest
        tx_counter[0] += 1
        tb = "processed_transcript" if (biotype == "protein_coding" and k == 2 and n_exons == 8) else biotype
        transcripts.append(Transcript("EXT%08d" % tx_counter[0], "%s-%03d" % (name, 201 + k),
                                      [tuple(e) for e in exons], tb))
    return GeneModel(name, gid, chrom, strand, transcripts)


GENE_PLAN = [
    ("ORCA1", "1", "+", 12000, 7),
    ("BRIX2", "1", "-", 34000, 6),
    ("DELT3", "1", "+", 60000, 8),
    ("FANE4", "1", "-", 88000, 5),
    ("GORM5", "1", "+", 112000, 6),
    ("QUIL15", "1", "+", 99000, 5),
    ("OPAL13", "1", "-", 134000, 4),
    ("HALE6", "2", "-", 10000, 7),
    ("IVRA7", "2", "+", 38000, 6),
    ("JOLT8", "2", "-", 62000, 5),
    ("KESS9", "2", "+", 84000, 6),
    ("LUMA10", "X", "+", 12000, 6),
    ("MIRO11", "X", "-", 38000, 7),
    ("NEXA12", "X", "+", 70000, 5),
    ("PRIM14", "X", "-", 86000, 4),
]
GENES = {}
for plan in GENE_PLAN:
    g = make_gene(*plan)
    GENES[g.name] = g
LINC = make_gene("LINC-EX1", "2", "+", 26000, 3, biotype="lincRNA")
# One gene name carried by two gene identifiers (on two chromosomes).
PSEU_A = make_gene("PSEU1", "1", "-", 143000, 3)
PSEU_B = make_gene("PSEU1", "X", "+", 95000, 3)
SCAFFOLD = make_gene("SCAF1", "GL000220.1", "+", 1000, 3)


def extended_span(g):
    s, e = g.span
    return (s - EXTEND if EXTEND < s else 1), e + EXTEND


MAX_GENE_LEN = max(e - s for s, e in (extended_span(g) for g in GENES.values()))

# A segmental duplication: 900 bases of DELT3 (an exon and its flanks) copied
# into intergenic DNA of chrX, so that reads from there align twice.
DUP_SRC = (GENES["DELT3"].transcripts[0].exons[2][0] - 300,)
DUP_SRC = (DUP_SRC[0], DUP_SRC[0] + 899)
DUP_DST = 60001
GENOME["X"] = (GENOME["X"][:DUP_DST - 1] + GENOME["1"][DUP_SRC[0] - 1:DUP_SRC[1]]
               + GENOME["X"][DUP_DST - 1 + 900:])

# Soft-masked (lower-case) repeats in intergenic DNA.
for c, starts in (("1", (5000, 30500, 101000)), ("2", (30500, 76000)), ("X", (5000, 52000))):
    for s in starts:
        n = rng.randint(150, 400)
        GENOME[c] = GENOME[c][:s - 1] + GENOME[c][s - 1:s - 1 + n].lower() + GENOME[c][s - 1 + n:]

# --------------------------------------------------------------- fusions --

class Piece:
    """A stretch of a transcript: genome positions start..end on chrom, read
    in the direction of strand; side 'D' (donor), 'A' (acceptor) or None."""

    def __init__(self, chrom, start, end, strand, side=None):
        self.chrom, self.start, self.end, self.strand, self.side = chrom, start, end, strand, side

    def seq(self):
        s = ref(self.chrom, self.start, self.end)
        return s if self.strand == "+" else revcomp(s)


def transcript_pieces(g, t, side=None):
    return [Piece(g.chrom, s, e, g.strand, side) for s, e in t.exons]


def donor_pieces(g, k):
    """Exons 1..k of the gene's first transcript (transcript order)."""
    return transcript_pieces(g, g.transcripts[0], "D")[:k]


def acceptor_pieces(g, m):
    return transcript_pieces(g, g.transcripts[0], "A")[m - 1:]


def donor_point(g, k):
    e = g.transcripts[0].exons[k - 1]
    return e[1] if g.strand == "+" else e[0]


def acceptor_point(g, m):
    e = g.transcripts[0].exons[m - 1]
    return e[0] if g.strand == "+" else e[1]


class FusionPlan:
    def __init__(self, fid, kind, dlist, alist, dchrom, achrom, dpos, apos, strands, pieces, reads):
        self.fid, self.kind = fid, kind
        self.dlist, self.alist = dlist, alist
        self.dchrom, self.achrom, self.dpos, self.apos = dchrom, achrom, dpos, apos
        self.strands, self.pieces, self.reads = strands, pieces, reads


FUSIONS = []


def gene_fusion(fid, kind, dname, k, aname, m, reads=1.0, dlist=None):
    d, a = GENES[dname], GENES[aname]
    FUSIONS.append(FusionPlan(fid, kind, dlist or dname + ",", aname + ",", d.chrom, a.chrom,
                              donor_point(d, k), acceptor_point(a, m), d.strand + a.strand,
                              donor_pieces(d, k) + acceptor_pieces(a, m), reads))


gene_fusion("CF0001", "interchromosomal", "ORCA1", 3, "IVRA7", 3)
gene_fusion("CF0002", "interchromosomal", "BRIX2", 2, "KESS9", 2)
gene_fusion("CF0003", "interchromosomal", "DELT3", 4, "JOLT8", 3)
gene_fusion("CF0004", "intrachromosomal", "FANE4", 3, "OPAL13", 2)
gene_fusion("CF0005", "interchromosomal", "ORCA1", 4, "LUMA10", 2)
# Intergenic acceptor on chrX, 2,500 bases before NEXA12: the acceptor part
# is NEXA12 widened to the breakpoint; the transcript runs on into the
# intergenic DNA from there.
g5 = GENES["GORM5"]
ipos = GENES["NEXA12"].span[0] - 2500
FUSIONS.append(FusionPlan("CF0006", "intergenic", "GORM5,", "-,", "1", "X", donor_point(g5, 3), ipos,
                          "++", donor_pieces(g5, 3) + [Piece("X", ipos, ipos + 700, "+", "A")], 0.8))
# Intergenic donor on chr2, 1,500 bases after KESS9 (the last gene there).
g9, g11 = GENES["KESS9"], GENES["MIRO11"]
# Reads near the breakpoint must lie within the search window that starts
# max_gene_len before them, and the part starts at KESS9's widened start.
dpos = min(g9.span[1] + 1500, extended_span(g9)[0] + MAX_GENE_LEN - 3 * READ_LEN)
assert dpos > g9.span[1] + 400, "KESS9 is too long for an intergenic donor behind it"
FUSIONS.append(FusionPlan("CF0007", "intergenic", "-,", "MIRO11,", "2", "X", dpos, acceptor_point(g11, 2),
                          "+-", [Piece("2", dpos - 700, dpos, "+", "D")] + acceptor_pieces(g11, 2), 0.8))
gene_fusion("CF0008", "interchromosomal", "ORCA1", 4, "IVRA7", 2, reads=0.5)
# A two-name donor list resolves to the longer gene of the two.
h6, j8 = GENES["HALE6"], GENES["JOLT8"]
longer = h6 if (extended_span(h6)[1] - extended_span(h6)[0]) > (extended_span(j8)[1] - extended_span(j8)[0]) else j8
# Its acceptor lies on a chromosome that sorts before the donor's.
gene_fusion("CF0009", "interchromosomal", longer.name, 2, "QUIL15", 3, dlist="HALE6,JOLT8,")
# A reported gene that the annotation does not hold: chimforge skips it.
MISSING_FUSION = ("CF0010", "interchromosomal", "TTN9,", "KESS9,", "2", "2", 40000,
                  acceptor_point(GENES["KESS9"], 3), "++")


# ------------------------------------------------------------- alignments --

def qual_string(n):
    out = []
    for i in range(n):
        r = rng.random()
        late = i / n
        if r < 0.01 + 0.03 * late:
            out.append("#")
        elif r < 0.04 + 0.08 * late:
            out.append(",")
        elif r < 0.12 + 0.15 * late:
            out.append(":")
        else:
            out.append("F")
    return "".join(out)


def pieces_at(pieces, offset, length):
    """The transcript interval offset..offset+length-1 as sub-pieces."""
    out = []
    pos = 0
    for p in pieces:
        n = p.end - p.start + 1
        lo, hi = max(offset, pos), min(offset + length, pos + n)
        if lo < hi:
            a, b = lo - pos, hi - pos          # offsets inside p, transcript direction
            if p.strand == "+":
                out.append(Piece(p.chrom, p.start + a, p.start + b - 1, "+", p.side))
            else:
                out.append(Piece(p.chrom, p.end - b + 1, p.end - a, "-", p.side))
        pos += n
    return out


def total_len(pieces):
    return sum(p.end - p.start + 1 for p in pieces)


class Aln:
    """One alignment in genome-forward orientation: a list of operations
    (op, n, payload). M carries nothing (bases come from the genome), I and
    S carry their read bases."""

    def __init__(self, chrom, pos, ops):
        self.chrom, self.pos, self.ops = chrom, pos, ops
        self.mismatches = {}      # read index -> base

    def blocks_from(pieces):
        ps = sorted(pieces, key=lambda p: p.start)
        chrom = ps[0].chrom
        ops = []
        for i, p in enumerate(ps):
            if i:
                ops.append(["N", p.start - ps[i - 1].end - 1, None])
            ops.append(["M", p.end - p.start + 1, None])
        return Aln(chrom, ps[0].start, ops)
    blocks_from = staticmethod(blocks_from)

    def cigar(self):
        return "".join("%d%s" % (n, op) for op, n, _ in self.ops)

    def ref_end(self):
        return self.pos + sum(n for op, n, _ in self.ops if op in "MDN") - 1

    def read_and_md(self):
        seq, md, run, nm = [], [], 0, 0
        rpos = self.pos
        for op, n, payload in self.ops:
            if op == "M":
                bases = ref(self.chrom, rpos, rpos + n - 1)
                for j, b in enumerate(bases):
                    ri = len(seq)
                    if ri in self.mismatches:
                        seq.append(self.mismatches[ri])
                        md.append("%d%s" % (run, b))
                        run, nm = 0, nm + 1
                    else:
                        seq.append(b)
                        run += 1
                rpos += n
            elif op == "D":
                md.append("%d^%s" % (run, ref(self.chrom, rpos, rpos + n - 1)))
                run, nm, rpos = 0, nm + n, rpos + n
            elif op == "N":
                rpos += n
            elif op == "I":
                seq.extend(payload)
                nm += n
            elif op == "S":
                seq.extend(payload)
        md.append(str(run))
        return "".join(seq), "".join(md), nm

    def m_read_indices(self):
        out, ri = [], 0
        for op, n, _ in self.ops:
            if op == "M":
                out.extend(range(ri, ri + n))
            if op in "MIS":
                ri += n
        return out

    def add_mismatches(self, count, avoid_edges=0):
        idx = self.m_read_indices()
        if avoid_edges:
            idx = idx[avoid_edges:-avoid_edges] or idx
        rpos_of = self._ref_positions()
        for ri in rng.sample(idx, min(count, len(idx))):
            b = ref(self.chrom, rpos_of[ri], rpos_of[ri])
            self.mismatches[ri] = rng.choice([x for x in "ACGT" if x != b])

    def _ref_positions(self):
        out, ri, rpos = {}, 0, self.pos
        for op, n, _ in self.ops:
            if op == "M":
                for j in range(n):
                    out[ri + j] = rpos + j
                ri, rpos = ri + n, rpos + n
            elif op in "DN":
                rpos += n
            else:
                ri += n
        return out

    def split_block(self, need):
        """Index of an M block long enough to hold an edit `need` bases from
        both of its ends, or None."""
        cands = [i for i, (op, n, _) in enumerate(self.ops) if op == "M" and n >= 2 * need + 4]
        return rng.choice(cands) if cands else None

    def add_deletion(self, d):
        """Turns d reference bases inside a block into a deletion (the read
        loses those bases; the caller asked for d extra bases)."""
        i = self.split_block(12 + d)
        if i is None:
            return False
        n = self.ops[i][1]
        x = rng.randint(12, n - 12 - d)
        self.ops[i:i + 1] = [["M", x, None], ["D", d, None], ["M", n - x - d, None]]
        return True

    def add_insertion(self, k):
        i = self.split_block(12)
        if i is None:
            return False
        n = self.ops[i][1]
        x = rng.randint(12, n - 12)
        self.ops[i:i + 1] = [["M", x, None], ["I", k, random_bases(k)], ["M", n - x, None]]
        return True


def sam_line(name, flag, aln, mapq, rnext, pnext, tlen, extra=""):
    seq, md, nm = aln.read_and_md()
    fields = [name, str(flag), "chr" + aln.chrom, str(aln.pos), str(mapq), aln.cigar(),
              rnext, str(pnext), str(tlen), seq, qual_string(len(seq)), "NM:i:%d" % nm, "MD:Z:" + md]
    if extra:
        fields.append(extra)
    return "\t".join(fields)


def plain_alignment(pieces_fn, allow_edits=True):
    """Builds an alignment of READ_LEN read bases. pieces_fn(n) returns the
    sub-pieces of n reference bases. With some chance a deletion, an
    insertion or a soft clip is added; the reference stretch is sized so
    that the read keeps READ_LEN bases. None when the stretch does not fit
    or does not lie on one chromosome and one side."""
    r = rng.random() if allow_edits else 1.0
    kind, k = None, 0
    if r < 0.05:
        kind, k = "D", rng.randint(1, 3)
    elif r < 0.09:
        kind, k = "I", rng.randint(1, 2)
    elif r < 0.17:
        kind, k = "S", rng.randint(3, 12)
    refn = READ_LEN + (k if kind == "D" else -k)
    pieces = pieces_fn(refn)
    if total_len(pieces) != refn or len({(p.chrom, p.side) for p in pieces}) != 1:
        return None
    aln = Aln.blocks_from(pieces)
    if kind == "D" and not aln.add_deletion(k):
        return None
    if kind == "I" and not aln.add_insertion(k):
        return None
    if kind == "S":
        clip = ["S", k, random_bases(k)]
        if rng.random() < 0.5:
            aln.ops.insert(0, clip)
        else:
            aln.ops.append(clip)
    aln.add_mismatches(rng.choices((0, 1, 2, 3), weights=(68, 22, 8, 2))[0])
    return aln


def mate_flags(first_rev, second_rev, proper):
    f1 = 1 | 64 | (2 if proper else 0) | (16 if first_rev else 0) | (32 if second_rev else 0)
    f2 = 1 | 128 | (2 if proper else 0) | (16 if second_rev else 0) | (32 if first_rev else 0)
    return f1, f2


def tlen_of(a, b):
    lo = min(a.pos, b.pos)
    hi = max(a.ref_end(), b.ref_end())
    t = hi - lo + 1
    return (t, -t) if a.pos <= b.pos else (-t, t)


def pair_lines(name, a, b, a_rev, b_rev, mapq=60, extra_a="", extra_b=""):
    proper = a.chrom == b.chrom
    f1, f2 = mate_flags(a_rev, b_rev, proper)
    if a.chrom == b.chrom:
        t1, t2 = tlen_of(a, b)
        rn1 = rn2 = "="
    else:
        t1 = t2 = 0
        rn1, rn2 = "chr" + b.chrom, "chr" + a.chrom
    return [sam_line(name, f1, a, mapq, rn1, b.pos, t1, extra_a),
            sam_line(name, f2, b, mapq, rn2, a.pos, t2, extra_b)]


def fragment_mates(pieces, strand_of_chrom):
    """A fragment of the transcript `pieces`: two alignments (genome-forward)
    and whether each is on the reverse strand; mate 1 is the fragment's 5'
    read or its 3' read at random (unstranded library)."""
    tlen = total_len(pieces)
    flen = rng.randint(160, 420)
    if tlen < flen + 30:
        flen = max(READ_LEN + 10, tlen - 30)
    f0 = rng.randint(0, tlen - flen)
    five = plain_alignment(lambda n: pieces_at(pieces, f0, n))
    three = plain_alignment(lambda n: pieces_at(pieces, f0 + flen - n, n))
    if five is None or three is None:
        return None
    tr_minus = pieces[0].strand == "-"
    # The 5' read lies on the transcript's strand, the 3' read opposite.
    five_rev, three_rev = tr_minus, not tr_minus
    if rng.random() < 0.5:
        return five, three, five_rev, three_rev
    return three, five, three_rev, five_rev


READ_NO = [0]


def next_name():
    READ_NO[0] += 1
    return "ex%05d" % READ_NO[0]


RECORDS = []          # lists of lines, one list per read pair
# Per fusion id, the reads made across its junction inside a read (as
# one-line or tagged two-line fusion records: "junction"; aligned on one
# side with the other side's bases soft-clipped: "overhang") and the pairs
# that span it between the mates ("spanning"): what an evidence count of
# the run should find.
TRUTH = {}


def truth(f, kind, name):
    TRUTH.setdefault(f.fid, {"junction": [], "overhang": [], "spanning": []})[kind].append(name)


def transcript_pairs(g, count):
    for _ in range(count):
        t = rng.choice(g.transcripts)
        pieces = transcript_pieces(g, t)
        got = fragment_mates(pieces, g.strand)
        if got is None:
            continue
        a, b, ar, br = got
        RECORDS.append(pair_lines(next_name(), a, b, ar, br, extra_a="NH:i:1", extra_b="NH:i:1"))


def intergenic_pairs(count):
    spans = [(g.chrom, extended_span(g)) for g in list(GENES.values()) + [LINC]]
    made = 0
    while made < count:
        c = rng.choice(list(CHROM_LEN))
        s = rng.randint(1000, CHROM_LEN[c] - 1000)
        if c == "X" and DUP_DST - 600 < s < DUP_DST + 1000:
            continue
        if any(gc == c and lo - 500 < s < hi + 500 for gc, (lo, hi) in spans):
            continue
        flen = rng.randint(160, 420)
        piece = [Piece(c, s, s + flen - 1, "+")]
        a = plain_alignment(lambda n: pieces_at(piece, 0, n))
        b = plain_alignment(lambda n: pieces_at(piece, flen - n, n))
        if a is None or b is None:
            continue
        RECORDS.append(pair_lines(next_name(), a, b, False, True, extra_a="NH:i:1", extra_b="NH:i:1"))
        made += 1


def side_alignment(pieces):
    """The alignment of pieces that lie on one side of a fusion, without
    edits (the caller adds mismatches)."""
    return Aln.blocks_from(pieces)


def fusion_reads(f):
    """Reads of the fusion transcript of plan f."""
    pieces = f.pieces
    jt = total_len([p for p in pieces if p.side == "D"])     # junction offset
    tlen = total_len(pieces)
    strand = {"D": f.strands[0], "A": f.strands[1]}

    def n(base):
        return max(1, int(round(base * f.reads)))

    def rev(side, five_prime):
        # 5' reads lie on the transcript strand of their side, 3' reads opposite.
        minus = strand[side] == "-"
        return minus if five_prime else not minus

    # Discordant pairs: one mate on each side, neither across the fusion point.
    for _ in range(n(10)):
        flen = rng.randint(200, 420)
        lo = max(0, jt - flen + READ_LEN + 5)
        hi = min(jt - READ_LEN - 5, tlen - flen)
        if lo > hi:
            continue
        f0 = rng.randint(lo, hi)
        five = plain_alignment(lambda k: pieces_at(pieces, f0, k))
        three = plain_alignment(lambda k: pieces_at(pieces, f0 + flen - k, k))
        if five is None or three is None:
            continue
        name = next_name()
        truth(f, "spanning", name)
        if rng.random() < 0.5:
            RECORDS.append(pair_lines(name, five, three, rev("D", True), rev("A", False)))
        else:
            RECORDS.append(pair_lines(name, three, five, rev("A", False), rev("D", True)))

    def junction_read(min_over, max_over):
        """A read across the fusion point, overhang min_over..max_over bases
        on one side, and its mate (the fragment's 3' read, in the acceptor
        part). Returns the donor and acceptor sub-pieces and the mate."""
        over = rng.randint(min_over, max_over)
        r0 = jt - (READ_LEN - over) if rng.random() < 0.5 else jt - over
        if r0 < 0 or r0 + READ_LEN > tlen:
            return None
        sub = pieces_at(pieces, r0, READ_LEN)
        dsub = [p for p in sub if p.side == "D"]
        asub = [p for p in sub if p.side == "A"]
        m0 = r0 + rng.randint(180, 380) - READ_LEN
        if m0 + READ_LEN > tlen or m0 < jt + 5:
            return None
        mate = plain_alignment(lambda k: pieces_at(pieces, m0 + READ_LEN - k, k))
        if mate is None:
            return None
        return dsub, asub, mate, rev("A", False)

    # Overhang under 12 bases: aligned on one side, the other side's bases
    # soft-clipped.
    for _ in range(n(5)):
        got = junction_read(3, 11)
        if got is None:
            continue
        dsub, asub, mate, mate_rev = got
        main, other = (dsub, asub) if total_len(dsub) > total_len(asub) else (asub, dsub)
        side = main[0].side
        aln = side_alignment(main)
        clip = "".join(p.seq() for p in other)          # transcript orientation
        if strand[side] == "-":
            clip = revcomp(clip)
        # Genome-forward read: donor bases before acceptor bases on '+'.
        at_end = (side == "D") == (strand[side] == "+")
        op = ["S", len(clip), clip]
        if at_end:
            aln.ops.append(op)
        else:
            aln.ops.insert(0, op)
        aln.add_mismatches(rng.choice((0, 0, 1)))
        name = next_name()
        truth(f, "overhang", name)
        RECORDS.append(pair_lines(name, aln, mate, rev(side, True), mate_rev,
                                  extra_a="NH:i:1", extra_b="NH:i:1"))

    def halves(dsub, asub):
        hd, ha = side_alignment(dsub), side_alignment(asub)
        hd.add_mismatches(rng.choice((0, 0, 1)), avoid_edges=3)
        ha.add_mismatches(rng.choice((0, 0, 0, 1)), avoid_edges=3)
        # In the order the records keep them: chromosome name, then position.
        return sorted([(("chr" + hd.chrom, hd.pos), "D", hd), (("chr" + ha.chrom, ha.pos), "A", ha)],
                      key=lambda e: e[0])

    def mate_line(name, mate, mate_rev, other_chrom, other_pos):
        mseq, mmd, mnm = mate.read_and_md()
        return "\t".join([name, str(1 | 128 | (16 if mate_rev else 0)), "chr" + mate.chrom,
                          str(mate.pos), "60", mate.cigar(),
                          "=" if other_chrom == mate.chrom else "chr" + other_chrom, str(other_pos),
                          "0", mseq, qual_string(len(mseq)), "NM:i:%d" % mnm, "MD:Z:" + mmd, "NH:i:1"])

    # One-line two-ended fusion records (each end's bases genome-forward,
    # the first end's bases first).
    for _ in range(n(8)):
        got = junction_read(14, READ_LEN - 14)
        if got is None:
            continue
        dsub, asub, mate, mate_rev = got
        (_, s1, h1), (_, s2, h2) = halves(dsub, asub)
        q1, _, nm1 = h1.read_and_md()
        q2, _, nm2 = h2.read_and_md()
        seq = q1 + q2
        name = next_name()
        truth(f, "junction", name)
        line = "\t".join([name, "chr" + h1.chrom, strand[s1], str(h1.pos), h1.cigar(),
                          "chr" + h2.chrom, strand[s2], str(h2.pos), h2.cigar(), seq,
                          qual_string(len(seq)), "NM:i:%d" % (nm1 + nm2)])
        RECORDS.append([line, mate_line(name, mate, mate_rev, h1.chrom, h1.pos)])

    # Tagged two-line fusion records: one SAM line per end, the other end's
    # bases soft-clipped, both lines with the same SEQ, QUAL and NM.
    for i in range(n(6)):
        got = junction_read(14, READ_LEN - 14)
        if got is None:
            continue
        dsub, asub, mate, mate_rev = got
        ends = halves(dsub, asub)
        if i % 2:
            # The later end on the first line: the merge puts the ends in
            # order (and the read's parts with them).
            ends.reverse()
        (_, s1, h1), (_, s2, h2) = ends
        q1, _, nm1 = h1.read_and_md()
        q2, _, nm2 = h2.read_and_md()
        # The first line's bases come first in SEQ, the second line's last.
        seq, qual, nm = q1 + q2, qual_string(len(q1) + len(q2)), nm1 + nm2
        name = next_name()
        truth(f, "junction", name)
        tag = "ZF:Z:FUS_%d_%d(%s)" % (f.dpos, f.apos, f.strands)
        halves_lines = []
        for flag, h, cig in ((1 | 64 | (16 if strand[s1] == "-" else 0), h1, h1.cigar() + "%dS" % len(q2)),
                             (1 | 64 | 2048 | (16 if strand[s2] == "-" else 0), h2, "%dS" % len(q1) + h2.cigar())):
            halves_lines.append("\t".join([
                name, str(flag), "chr" + h.chrom, str(h.pos), "255", cig,
                "=" if mate.chrom == h.chrom else "chr" + mate.chrom, str(mate.pos), "0", seq, qual,
                "NM:i:%d" % nm, "XS:A:" + strand[s1], "XF:Z:", tag]))
        RECORDS.append(halves_lines + [mate_line(name, mate, mate_rev, h1.chrom, h1.pos)])


def multimapped_pairs(count):
    """Mate 1 inside the duplicated stretch: aligned to both copies."""
    made = 0
    while made < count:
        off = rng.randint(0, 900 - READ_LEN)
        s = DUP_SRC[0] + off
        piece = [Piece("1", s, s + READ_LEN - 1, "+")]
        a = plain_alignment(lambda n: pieces_at(piece, 0, n), allow_edits=False)
        flen = rng.randint(200, 400)
        mate_s = s + flen - READ_LEN
        if not (DUP_SRC[1] + 50 < mate_s):
            mate_s = DUP_SRC[1] + rng.randint(60, 300)
        mpiece = [Piece("1", mate_s, mate_s + READ_LEN - 1, "+")]
        b = plain_alignment(lambda n: pieces_at(mpiece, 0, n))
        if a is None or b is None:
            continue
        lines = pair_lines(next_name(), a, b, False, True, mapq=1, extra_a="NH:i:2\tHI:i:1", extra_b="NH:i:1")
        second = Aln("X", a.pos - DUP_SRC[0] + DUP_DST, [list(op) for op in a.ops])
        second.mismatches = dict(a.mismatches)
        f = lines[0].split("\t")
        sec = sam_line(f[0], (int(f[1]) | 256) & ~2, second, 1, "chr1", b.pos, 0, "NH:i:2\tHI:i:2")
        # The same read bases and qualities as the primary line.
        sf = sec.split("\t")
        sf[9], sf[10] = f[9], f[10]
        lines.insert(1, "\t".join(sf))
        RECORDS.append(lines)
        made += 1


def half_unmapped_pairs(count, genes):
    for _ in range(count):
        g = rng.choice(genes)
        t = g.transcripts[0]
        pieces = transcript_pieces(g, t)
        tl = total_len(pieces)
        f0 = rng.randint(0, tl - READ_LEN)
        a = plain_alignment(lambda n: pieces_at(pieces, f0, n))
        if a is None:
            continue
        name = next_name()
        seq, md, nm = a.read_and_md()
        rev = rng.random() < 0.5
        f1 = 1 | 8 | 64 | (16 if rev else 0)
        junk = "".join(rng.choice("ACGTN") for _ in range(READ_LEN))
        RECORDS.append([
            "\t".join([name, str(f1), "chr" + a.chrom, str(a.pos), "60", a.cigar(), "=",
                       str(a.pos), "0", seq, qual_string(len(seq)), "NM:i:%d" % nm, "MD:Z:" + md, "NH:i:1"]),
            "\t".join([name, str(1 | 4 | 128 | (32 if rev else 0)), "chr" + a.chrom, str(a.pos), "0",
                       "*", "=", str(a.pos), "0", junk, "#" * READ_LEN, "uT:A:1"]),
        ])


def unmapped_pairs(count):
    for _ in range(count):
        name = next_name()
        RECORDS.append([
            "\t".join([name, "77", "*", "0", "0", "*", "*", "0", "0", random_bases(READ_LEN),
                       qual_string(READ_LEN), "uT:A:1"]),
            "\t".join([name, "141", "*", "0", "0", "*", "*", "0", "0", random_bases(READ_LEN),
                       qual_string(READ_LEN), "uT:A:1"]),
        ])


def chimeric_noise_pairs(count):
    """Discordant pairs between genes that are not fused with each other."""
    pairs = [("BRIX2", "IVRA7"), ("LUMA10", "KESS9"), ("OPAL13", "NEXA12"), ("HALE6", "FANE4")]
    for i in range(count):
        g1, g2 = (GENES[x] for x in pairs[i % len(pairs)])
        mates = []
        for g in (g1, g2):
            pieces = transcript_pieces(g, g.transcripts[0])
            tl = total_len(pieces)
            f0 = rng.randint(0, tl - READ_LEN)
            mates.append(plain_alignment(lambda n, p=pieces, o=f0: pieces_at(p, o, n)))
        if None in mates:
            continue
        RECORDS.append(pair_lines(next_name(), mates[0], mates[1], g1.strand == "-", g2.strand == "+"))


def build_reads():
    for g in GENES.values():
        transcript_pairs(g, 40)
    transcript_pairs(LINC, 20)
    transcript_pairs(PSEU_A, 8)
    intergenic_pairs(170)
    for f in FUSIONS:
        fusion_reads(f)
    multimapped_pairs(14)
    half_unmapped_pairs(18, list(GENES.values()))
    unmapped_pairs(6)
    chimeric_noise_pairs(8)


# ---------------------------------------------------------------- writers --

def write(path, text):
    full = os.path.join(HERE, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "w", newline="\n") as f:
        f.write(text)


def write_chromosomes():
    for c, s in GENOME.items():
        lines = [">chr%s example chromosome %s, %d bases" % (c, c, len(s))]
        lines += [s[i:i + 60] for i in range(0, len(s), 60)]
        write("chroms/chr%s.fa" % c, "\n".join(lines) + "\n")


def gtf_lines(g):
    out = []
    for t in sorted(g.transcripts, key=lambda t: t.tid):
        for i, (s, e) in enumerate(t.exons):
            attrs = ('gene_id "%s"; transcript_id "%s"; exon_number "%d"; gene_name "%s"; '
                     'transcript_name "%s";' % (g.gid, t.tid, i + 1, g.name, t.tname))
            out.append("\t".join([g.chrom, t.biotype, "exon", str(s), str(e), ".", g.strand, ".", attrs]))
    return out


def write_annotation():
    lines = ["#!genome-build CF-EXAMPLE-1", "#!genome-date 2024-06"]
    by_chrom = {}
    for g in list(GENES.values()) + [LINC, PSEU_A, PSEU_B, SCAFFOLD]:
        by_chrom.setdefault(g.chrom, []).append(g)
    for c in ("1", "2", "X", "GL000220.1"):
        for g in sorted(by_chrom.get(c, []), key=lambda g: g.span[0]):
            lines += gtf_lines(g)
    write("annotation.gtf", "\n".join(lines) + "\n")


def write_fusions():
    lines = ["track name=candidate_fusions description=\"example fusion junctions\""]
    rows = []
    for f in FUSIONS:
        reads = rng.randint(6, 40)
        split = rng.randint(2, reads)
        if f.kind == "intergenic":
            rows.append((f.fid, [f.fid, f.kind, f.dlist, f.alist, "chr%s-chr%s" % (f.dchrom, f.achrom),
                                 str(f.dpos), str(f.apos), str(reads), str(split), f.strands]))
        else:
            rows.append((f.fid, [f.fid, f.kind, "%.2f" % rng.uniform(0.5, 0.99), f.dlist, f.alist,
                                 "chr%s-chr%s" % (f.dchrom, f.achrom), str(f.dpos), str(f.apos),
                                 str(reads), str(split), f.strands]))
    m = MISSING_FUSION
    rows.append((m[0], [m[0], m[1], "0.61", m[2], m[3], "chr%s-chr%s" % (m[4], m[5]), str(m[6]),
                        str(m[7]), "7", "3", m[8]]))
    for _, cols in sorted(rows):
        lines.append("\t".join(cols))
    write("fusions.txt", "\n".join(lines) + "\n")


def write_sam():
    header = ["@HD\tVN:1.6\tSO:unsorted"]
    header += ["@SQ\tSN:chr%s\tLN:%d" % (c, len(s)) for c, s in GENOME.items()]
    header += ["@PG\tID:make_examples\tPN:make_examples.py\tVN:1",
               "@CO\tsynthetic read pairs; every aligned base comes from the example genome"]
    rng.shuffle(RECORDS)
    body = [line for rec in RECORDS for line in rec]
    write("reads.sam", "\n".join(header + body) + "\n")


def write_truth(path):
    """The simulation's own evidence per fusion: id, kind, read names."""
    with open(path, "w", newline="\n") as out:
        for fid in sorted(TRUTH):
            for kind in ("junction", "overhang", "spanning"):
                out.write("%s\t%s\t%s\n" % (fid, kind, ",".join(TRUTH[fid][kind]) or "."))


def main():
    build_reads()
    if len(sys.argv) == 3 and sys.argv[1] == "--truth":
        write_truth(sys.argv[2])   # the inputs are left as they are
        return
    write_chromosomes()
    write_annotation()
    write_fusions()
    write_sam()


if __name__ == "__main__":
    main()
