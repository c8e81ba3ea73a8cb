// The exon-path search of the junction library: the exon graph of one side
// of a fusion junction and the depth-first search for its exon paths. The
// chromosome and strand helpers (chrom_seq.h) come with it for the host
// programs that include this header for them.
#pragma once

#include "chrom_seq.h"

#include <cstdint>
#include <utility>
#include <vector>

// Exon list of one side of a fusion junction: (start, end) genome positions,
// both inclusive, in ascending order of start.
using ExonList = std::vector<std::pair<uint64_t, uint64_t>>;
// One exon path: per exon of a chain, in the order visited, its index + 1;
// the two exons of a link across a mate joint are stored negated.
using ExonPath = std::vector<int>;
using ExonPaths = std::vector<ExonPath>;

// The links between the n exons of one side, an n x n matrix of int: row =
// exon the link leaves, column = exon it reaches; -1 no link, 1 a junction
// inside one alignment, 2 a link across the joint between two mates.
// Only the cells that were set are stored (per row, ascending by column), so
// a long exon list costs memory for its links, not for n * n cells.
class ExonGraph {
 public:
  using Row = std::vector<std::pair<uint64_t, int>>;  // (column, cell), ascending

  ExonGraph() = default;
  // n x n cells, all -1.
  explicit ExonGraph(uint64_t n) : rows_(n) {}

  // Number of rows (= columns).
  uint64_t size() const { return rows_.size(); }
  // Cell (row, col); -1 when never set or outside the matrix.
  int get(uint64_t row, uint64_t col) const;
  // Sets cell (row, col); a cell outside the matrix is ignored.
  void set(uint64_t row, uint64_t col, int cell);
  // The cells of `row` that were set, ascending by column; an empty row
  // outside the matrix.
  const Row& row(uint64_t row) const;

 private:
  std::vector<Row> rows_;
};

// Orders exons (and other position pairs) by their first value.
bool compare_pair_region(const std::pair<uint64_t, uint64_t>& a,
                         const std::pair<uint64_t, uint64_t>& b);

// Stores in `paths` every simple chain of links from exon `start` that cannot
// be prolonged, depth first, columns in ascending order. Keeps its state in
// graph_ptr, stored_path_ptr, DFS_stack and DFS_in_stack (JunctionGlobals.h).
// A start outside the graph stores nothing.
void DFS(ExonGraph& graph, ExonPaths& paths, uint64_t start);

// One step of DFS: enters exon `index` by a link of kind `kind` and searches
// on from it with the current global state. Works with an explicit stack, so
// the depth of a chain is not bounded by the call stack. Does nothing when no
// search is set up or `index` lies outside the graph.
void DFS_VISIT(uint64_t index, int kind);
