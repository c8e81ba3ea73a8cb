// Definitions of the junction library's globals; defaults documented in
// JunctionGlobals.h.
#include "JunctionGlobals.h"

// With bit 0x200 clear, a fusion junction still updates its own hit counts, but it stores no read
// copies, leaves the three counters below alone and writes nothing to the side streams.
uint64_t global_do_filter = 0;
uint64_t doner_side_spanning_pairs_count = 0;
uint64_t accetpr_side_spanning_pairs_count = 0;
uint64_t single_spanning_count = 0;
textio::OutFile* doner_side_spanning_pairs_ofs = nullptr;
textio::OutFile* accetpr_side_spanning_pairs_ofs = nullptr;
textio::OutFile* single_spanning_ofs = nullptr;

uint64_t fusion_region = 5000;
uint64_t boundary = 36;
uint64_t spliceway_true_count = 0;
textio::OutFile* spliceway_true_ofs = nullptr;

ExonGraph* graph_ptr = nullptr;
std::vector<std::vector<int>>* stored_path_ptr = nullptr;
std::vector<uint64_t> DFS_stack;
std::vector<int> DFS_in_stack;
