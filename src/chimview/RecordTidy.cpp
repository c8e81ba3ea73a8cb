/*
 * Rewrites htslib records in place so that names, mate columns, CIGAR and edit tags agree with
 * each other. The end found by strip_mate_suffix feeds end_of, and the resulting ends go to
 * pair_template with the records of one template. pair_template matches mates by the mate columns
 * as read and then overwrites them, so it needs the whole template in one call. The CIGAR and tag
 * functions work on single records and need no mate.
 */
#include "RecordTidy.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <map>
#include <utility>

#include "SamRec.h"

namespace chimview {

namespace {

constexpr uint16_t kPaired = BAM_FPAIRED, kProper = BAM_FPROPER_PAIR, kMateUnmapped = BAM_FMUNMAP,
                   kMateReverse = BAM_FMREVERSE, kFirst = BAM_FREAD1, kSecond = BAM_FREAD2,
                   kSecondary = BAM_FSECONDARY, kSupplementary = BAM_FSUPPLEMENTARY;

// Upper case of a reference base, without the locale lookup of toupper.
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool is_primary(const bam1_t* b) { return (b->core.flag & (kSecondary | kSupplementary)) == 0; }

// Reverse, unmapped, secondary and supplementary bits describe the record itself and stay. The
// value -1 is htslib's form of "no mate" in both columns.
void make_unpaired(bam1_t* b) {
  b->core.flag &= static_cast<uint16_t>(~(kPaired | kProper | kMateUnmapped | kMateReverse | kFirst | kSecond));
  b->core.mtid = -1;
  b->core.mpos = -1;
  b->core.isize = 0;
}

// Gives `b` the mate columns of `mate`, with `end` as its own end.
void join_to(bam1_t* b, End end, const bam1_t* mate, End mate_end) {
  // Old mate bits are cleared first, since the code below only sets bits. The proper-pair bit is
  // left as it was. Only `b` changes, so a pair needs one call for each side.
  uint16_t f = b->core.flag;
  f &= static_cast<uint16_t>(~(kMateUnmapped | kMateReverse | kFirst | kSecond));
  f |= kPaired;
  f |= end == End::first ? kFirst : kSecond;
  if (mate->core.flag & BAM_FUNMAP) f |= kMateUnmapped;
  if (mate->core.flag & BAM_FREVERSE) f |= kMateReverse;
  b->core.flag = f;
  b->core.mtid = mate->core.tid;
  b->core.mpos = mate->core.pos;
  // Without a shared reference and two mapped records there is no span to measure, and the length
  // is 0.
  if (b->core.tid != mate->core.tid || (b->core.flag & BAM_FUNMAP) || (mate->core.flag & BAM_FUNMAP)) {
    b->core.isize = 0;
    return;
  }
  const int64_t t = template_length(b, mate);
  // The leftmost record counts the length as positive; on a tie the first end.
  const bool leftmost = b->core.pos < mate->core.pos || (b->core.pos == mate->core.pos && end == End::first &&
                                                        mate_end == End::second);
  b->core.isize = leftmost ? t : -t;
}

}  // namespace

std::string_view template_name(std::string_view q) { return without_mate_suffix(q); }

End strip_mate_suffix(bam1_t* b) {
  const std::string_view q = bam_get_qname(b);
  const std::string_view t = template_name(q);
  if (t.size() == q.size()) return End::none;
  const End e = q.back() == '1' ? End::first : End::second;
  // Copied because `t` points into the record's own name, which bam_set_qname rewrites.
  const std::string name(t);
  if (bam_set_qname(b, name.c_str()) < 0) return End::none;
  return e;
}

End end_of(uint16_t flag, End from_suffix) {
  if (from_suffix != End::none) return from_suffix;
  const bool first = flag & kFirst, second = flag & kSecond;
  if (first && !second) return End::first;
  if (second && !first) return End::second;
  return End::none;
}

// Works in place: `out` never passes `i`, so no operation is overwritten before it is read. For
// 30M0N30M the 0N is skipped and the second 30M is added to the first, leaving 60M with `out` 1
// and `n` 3.
bool tidy_cigar(bam1_t* b) {
  uint32_t* cig = bam_get_cigar(b);
  const uint32_t n = b->core.n_cigar;
  uint32_t out = 0;  // operations kept so far, written over the old ones
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t len = bam_cigar_oplen(cig[i]), op = bam_cigar_op(cig[i]);
    if (len == 0) continue;
    if (out > 0 && bam_cigar_op(cig[out - 1]) == op) {
      cig[out - 1] = bam_cigar_gen(bam_cigar_oplen(cig[out - 1]) + len, op);
    } else {
      cig[out++] = bam_cigar_gen(len, op);
    }
  }
  // Each skipped or merged operation lowers `out` by one against `n`, so equal counts mean that
  // nothing changed.
  if (out == n) return true;
  // Moves the fields after the CIGAR down over the freed operations.
  uint8_t* after = reinterpret_cast<uint8_t*>(cig + n);
  uint8_t* end = b->data + b->l_data;
  std::memmove(cig + out, after, static_cast<size_t>(end - after));
  // An operation takes four bytes, so going from 3 to 1 shortens the data by 8.
  b->l_data -= static_cast<int>(4 * (n - out));
  b->core.n_cigar = out;
  return true;
}

// Walks the CIGAR with `x` on the reference and `y` on the read. Read ACTTAC as 6M on ACGTAC gives
// MD 2G3 and NM 1. On false, `nm` and `md` may hold partial results.
bool compute_nm_md(const bam1_t* b, std::string_view ref, int& nm, std::string& md) {
  nm = 0;
  md.clear();
  if (b->core.l_qseq <= 0 || (b->core.flag & BAM_FUNMAP) || b->core.pos < 0) return false;
  const uint32_t* cig = bam_get_cigar(b);
  const uint8_t* seq = bam_get_seq(b);
  uint64_t x = static_cast<uint64_t>(b->core.pos);  // reference position
  int64_t y = 0;                                     // query position
  uint64_t run = 0;                                  // matches since the last MD item
  char num[24];
  auto put_run = [&] {
    auto r = std::to_chars(num, num + sizeof num, run);
    md.append(num, r.ptr);
    run = 0;
  };
  for (uint32_t i = 0; i < b->core.n_cigar; ++i) {
    const uint32_t len = bam_cigar_oplen(cig[i]), op = bam_cigar_op(cig[i]);
    switch (op) {
      case BAM_CMATCH:
      case BAM_CEQUAL:
      case BAM_CDIFF:
        if (x + len > ref.size() || y + len > b->core.l_qseq) return false;
        for (uint32_t j = 0; j < len; ++j) {
          const char rb = upper(ref[x + j]);
          const char qb = seq_nt16_str[bam_seqi(seq, y + j)];
          if (qb == '=' || (qb == rb && rb != 'N')) {
            ++run;
          } else {
            // The run is written even when it is 0. That keeps a mismatch right after a deletion
            // apart from the deleted bases, as in 2^G0T1.
            put_run();
            md.push_back(rb);
            ++nm;
          }
        }
        x += len;
        y += len;
        break;
      case BAM_CDEL:
        if (x + len > ref.size()) return false;
        put_run();
        md.push_back('^');
        for (uint32_t j = 0; j < len; ++j) md.push_back(upper(ref[x + j]));
        nm += static_cast<int>(len);
        x += len;
        break;
      case BAM_CINS:
        // MD has no item for an insertion, so `run` carries on across it: 3M1I2M without
        // mismatches gives 5.
        nm += static_cast<int>(len);
        y += len;
        break;
      case BAM_CSOFT_CLIP:
        y += len;
        break;
      case BAM_CREF_SKIP:
        x += len;
        if (x > ref.size()) return false;
        break;
      default:  // H, P
        break;
    }
  }
  put_run();
  return true;
}

bool update_nm_md(bam1_t* b, std::string_view ref) {
  // Old tags go first, so that a record whose values can't be computed keeps no stale ones; that
  // case still returns true.
  for (const char* tag : {"NM", "MD"}) {
    if (uint8_t* s = bam_aux_get(b, tag)) {
      if (bam_aux_del(b, s) < 0) return false;
    }
  }
  int nm = 0;
  std::string md;
  if (!compute_nm_md(b, ref, nm, md)) return true;
  return bam_aux_update_int(b, "NM", nm) == 0 &&
         bam_aux_append(b, "MD", 'Z', static_cast<int>(md.size() + 1), reinterpret_cast<const uint8_t*>(md.c_str())) == 0;
}

// bam_endpos is one past the last aligned base, so the difference needs no +1: 50M at 100 and 50M
// at 200 give 250 - 100 = 150.
int64_t template_length(const bam1_t* a, const bam1_t* b) {
  const int64_t left = std::min<int64_t>(a->core.pos, b->core.pos);
  const int64_t right = std::max<int64_t>(bam_endpos(a), bam_endpos(b));
  return right - left;
}

// Works in four passes: match primary records mutually, demote surplus ones, choose a mate for
// each record, then write. `ends` must be as long as `group`.
void pair_template(const std::vector<bam1_t*>& group, const std::vector<End>& ends) {
  const size_t n = group.size();
  std::vector<long> mate(n, -1);
  std::vector<bool> primary(n);
  for (size_t i = 0; i < n; ++i) primary[i] = is_primary(group[i]);
  auto pairable = [&](size_t i) {
    const bam1_t* b = group[i];
    return (b->core.flag & kPaired) && ends[i] != End::none && b->core.tid >= 0 && b->core.mtid >= 0;
  };
  auto other = [](End e) { return e == End::first ? End::second : End::first; };

  // Primary records whose mate columns name each other.
  for (size_t i = 0; i < n; ++i) {
    if (!primary[i] || mate[i] >= 0 || !pairable(i)) continue;
    const bam1_t* a = group[i];
    for (size_t j = i + 1; j < n; ++j) {
      const bam1_t* b = group[j];
      // Records already matched are passed over, so among duplicates each one gets a partner of
      // its own, the earliest free one.
      if (!primary[j] || mate[j] >= 0 || !pairable(j) || ends[j] != other(ends[i])) continue;
      if (a->core.mtid == b->core.tid && a->core.mpos == b->core.pos && b->core.mtid == a->core.tid &&
          b->core.mpos == a->core.pos) {
        mate[i] = static_cast<long>(j);
        mate[j] = static_cast<long>(i);
        break;
      }
    }
  }

  // One primary record per end and reference; a joined pair is kept or
  // demoted as a whole.
  std::map<std::pair<int32_t, End>, bool> taken;
  auto demote = [&](size_t i) {
    group[i]->core.flag |= kSecondary;
    primary[i] = false;
  };
  for (size_t i = 0; i < n; ++i) {
    if (!primary[i]) continue;
    const bam1_t* b = group[i];
    const End e = ends[i];
    if (mate[i] >= 0) {
      if (static_cast<size_t>(mate[i]) < i) continue;  // decided with its mate
      const size_t j = static_cast<size_t>(mate[i]);
      const auto ki = std::make_pair(b->core.tid, e), kj = std::make_pair(group[j]->core.tid, ends[j]);
      // One occupied key is enough to demote both mates, and the pair then claims nothing. With
      // pairs at 100/300 and 500/700 on one reference, the first pair stays primary and the second
      // becomes secondary.
      if (taken[ki] || taken[kj]) {
        demote(i);
        demote(j);
      } else {
        taken[ki] = taken[kj] = true;
      }
    } else {
      // Unpaired records are keyed by end none, so that a reference keeps
      // at most one primary record per end.
      const auto k = std::make_pair(b->core.tid, e);
      if (taken[k]) demote(i);
      taken[k] = true;
    }
  }

  // Secondary and supplementary records point to the primary record of
  // the other end at their mate columns.
  std::vector<long> target(n, -1);
  for (size_t i = 0; i < n; ++i) {
    if (primary[i]) {
      target[i] = mate[i];
      continue;
    }
    if (mate[i] >= 0 && !primary[static_cast<size_t>(mate[i])]) {
      target[i] = mate[i];  // a demoted pair keeps its mates
      continue;
    }
    if (!pairable(i)) continue;
    const bam1_t* a = group[i];
    for (size_t j = 0; j < n; ++j) {
      if (j == i || !primary[j] || ends[j] != other(ends[i])) continue;
      // The match is one-way here: the primary record need not point back, so several secondary
      // records can share one target.
      if (group[j]->core.tid == a->core.mtid && group[j]->core.pos == a->core.mpos) {
        target[i] = static_cast<long>(j);
        break;
      }
    }
  }
  // Writing waits until all targets are known, because pairable and the matching read the flags
  // and mate columns that this loop replaces. The order within the loop doesn't matter: join_to
  // takes from the mate only its position, reference, CIGAR span, and unmapped and reverse bits,
  // which stay unchanged.
  for (size_t i = 0; i < n; ++i) {
    if (target[i] < 0) {
      make_unpaired(group[i]);
    } else {
      const size_t j = static_cast<size_t>(target[i]);
      join_to(group[i], ends[i], group[j], ends[j]);
    }
  }
}

}  // namespace chimview
