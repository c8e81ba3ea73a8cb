// Exon graph and the depth-first search for exon paths.
#include <algorithm>

#include "JunctionGlobals.h"
#include "io/diag.h"
#include "sharedlib.h"

namespace {

const ExonGraph::Row kEmptyRow;

bool column_below(const std::pair<uint64_t, int>& cell, uint64_t col) {
  return cell.first < col;
}

// Turns the current search path (DFS_stack, bottom first) into an exon path
// and stores it.
void store_current_path() {
  ExonPath path;
  path.reserve(DFS_stack.size());
  for (uint64_t exon : DFS_stack) {
    const int number = static_cast<int>(exon + 1);
    const int kind = DFS_in_stack[exon];
    if (kind == 1) {
      path.push_back(number);
    } else if (kind == 2) {
      // Both exons of a mate link carry a minus sign.
      if (!path.empty() && path.back() > 0) path.back() = -path.back();
      path.push_back(-number);
    } else {
      textio::print_out("graph abnormal\n");
    }
  }
  stored_path_ptr->push_back(std::move(path));
}

}  // namespace

int ExonGraph::get(uint64_t row, uint64_t col) const {
  if (row >= rows_.size()) return -1;
  const Row& r = rows_[row];
  auto it = std::lower_bound(r.begin(), r.end(), col, column_below);
  return (it != r.end() && it->first == col) ? it->second : -1;
}

void ExonGraph::set(uint64_t row, uint64_t col, int cell) {
  if (row >= rows_.size() || col >= rows_.size()) return;
  Row& r = rows_[row];
  auto it = std::lower_bound(r.begin(), r.end(), col, column_below);
  if (it != r.end() && it->first == col) {
    it->second = cell;
  } else {
    r.insert(it, {col, cell});
  }
}

const ExonGraph::Row& ExonGraph::row(uint64_t row) const {
  return row < rows_.size() ? rows_[row] : kEmptyRow;
}

bool compare_pair_region(const std::pair<uint64_t, uint64_t>& a,
                         const std::pair<uint64_t, uint64_t>& b) {
  return a.first < b.first;
}

void DFS(ExonGraph& graph, ExonPaths& paths, uint64_t start) {
  graph_ptr = &graph;
  stored_path_ptr = &paths;
  DFS_stack.clear();
  DFS_in_stack.assign(graph.size(), 0);
  DFS_VISIT(start, 1);
}

// The search is the recursive one (enter, follow every free column in
// ascending order, store the path when none was followed, leave) with the
// recursion kept in `frames`, so that paths come out in the same order.
void DFS_VISIT(uint64_t index, int kind) {
  if (graph_ptr == nullptr || stored_path_ptr == nullptr) return;
  if (index >= graph_ptr->size() || index >= DFS_in_stack.size()) return;
  const ExonGraph& graph = *graph_ptr;

  struct Frame {
    uint64_t exon;
    size_t next_cell;  // position in the exon's row to go on from
    bool went_on;      // a link from this exon was followed
  };
  std::vector<Frame> frames;
  auto enter = [&](uint64_t exon, int link_kind) {
    DFS_in_stack[exon] = link_kind;
    DFS_stack.push_back(exon);
    frames.push_back({exon, 0, false});
  };

  enter(index, kind);
  while (!frames.empty()) {
    Frame& top = frames.back();
    const ExonGraph::Row& row = graph.row(top.exon);
    bool entered = false;
    while (top.next_cell < row.size()) {
      const auto [col, cell] = row[top.next_cell++];
      if (cell > 0 && col < DFS_in_stack.size() && DFS_in_stack[col] == 0) {
        top.went_on = true;
        enter(col, cell);  // invalidates `top`
        entered = true;
        break;
      }
    }
    if (entered) continue;
    if (!top.went_on) store_current_path();
    DFS_in_stack[top.exon] = 0;
    DFS_stack.pop_back();
    frames.pop_back();
  }
}
