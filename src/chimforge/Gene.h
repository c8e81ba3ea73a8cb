// Transcript and Gene: the exons of the annotation grouped by transcript
// identifier and by gene name.
//
// Transcript: `start`/`end` are the smallest exon start and the largest exon
// end (1-based, closed); `chrom` and `strand` come from its first exon in
// annotation-file order; `exons` keeps annotation-file order. The exon
// records of one annotation are held once, in one sequence that its
// transcripts share: each transcript lists its own.
//
// Gene: `transcripts` in ascending `id` order; `chrom` and `strand` come from
// the first of them. `start`/`end` are the gene's span widened by the
// extension length on both sides: start = smallest transcript start minus
// the extension, or 1 when the extension is not smaller than that start;
// end = largest transcript end plus the extension.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Exon.h"

// The exons of one transcript: records of a sequence that may be shared
// with other transcripts, listed by their index in it, and read in list
// order.
class TranscriptExons {
 public:
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Exon;
    using difference_type = std::ptrdiff_t;
    using pointer = const Exon*;
    using reference = const Exon&;

    const_iterator(const Exon* records, std::vector<size_t>::const_iterator at) : records_(records), at_(at) {}
    const Exon& operator*() const { return records_[*at_]; }
    const Exon* operator->() const { return &records_[*at_]; }
    const_iterator& operator++() {
      ++at_;
      return *this;
    }
    bool operator==(const const_iterator& o) const { return at_ == o.at_; }
    bool operator!=(const const_iterator& o) const { return at_ != o.at_; }

   private:
    const Exon* records_;
    std::vector<size_t>::const_iterator at_;
  };

  TranscriptExons() = default;
  // The records of `records` listed by `at`, indices into it.
  TranscriptExons(std::shared_ptr<const std::vector<Exon>> records, std::vector<size_t> at)
      : records_(std::move(records)), at_(std::move(at)) {}
  // A list of its own, of every record of `exons` in order.
  TranscriptExons& operator=(std::vector<Exon>&& exons) {
    at_.resize(exons.size());
    for (size_t i = 0; i < at_.size(); ++i) at_[i] = i;
    records_ = std::make_shared<const std::vector<Exon>>(std::move(exons));
    return *this;
  }

  size_t size() const { return at_.size(); }
  bool empty() const { return at_.empty(); }
  const Exon& operator[](size_t i) const { return (*records_)[at_[i]]; }
  const Exon& front() const { return (*this)[0]; }
  const Exon& back() const { return (*this)[size() - 1]; }
  const_iterator begin() const { return {data(), at_.begin()}; }
  const_iterator end() const { return {data(), at_.end()}; }

 private:
  const Exon* data() const { return records_ ? records_->data() : nullptr; }

  std::shared_ptr<const std::vector<Exon>> records_;
  std::vector<size_t> at_;
};

class Transcript {
 public:
  std::string id;
  std::string chrom;
  uint64_t start = 0;
  uint64_t end = 0;
  char strand = 0;
  TranscriptExons exons;
};

class Gene {
 public:
  std::string name;
  std::string chrom;
  uint64_t start = 0;
  uint64_t end = 0;
  char strand = 0;
  std::vector<Transcript> transcripts;
};

// Strict order of genes: smaller start first, then smaller end.
inline bool comp_gene(const Gene* a, const Gene* b) {
  if (a->start != b->start) return a->start < b->start;
  return a->end < b->end;
}
