// Settings, counters and side streams of the junction library.
//
// One copy per program. A host program may change the settings and must set
// the stream pointers it wants written before it turns on what writes them;
// a null stream pointer makes the library skip that write (the records are
// still stored and counted).
//
//   name                               default  use
//   global_do_filter                   0        host settings; bit 0x200 makes fusion
//                                               junctions record their supporting reads
//   doner_side_spanning_pairs_count    0        pairs recorded with the mate on the donor
//                                               side, over all junctions
//   accetpr_side_spanning_pairs_count  0        the same, mate on the acceptor side
//   single_spanning_count              0        single reads recorded
//   doner_side_spanning_pairs_ofs      null     side stream of donor-side pairs
//   accetpr_side_spanning_pairs_ofs    null     side stream of acceptor-side pairs
//   single_spanning_ofs                null     side stream of single reads
//   fusion_region                      5000     width of each window of a FusionJuncRegion
//   boundary                           36       largest distance between the first position
//                                               of a covered run and the end of the exon
//                                               before it at which the two are merged
//   spliceway_true_count               0        copying SpliceWayTrue constructions
//   spliceway_true_ofs                 null     trace stream of those constructions
//   graph_ptr                          null     graph of the running exon-path search
//   stored_path_ptr                    null     where the running search stores paths
//   DFS_stack                          empty    exons on the current search path
//   DFS_in_stack                       empty    per exon: 0 when not on the current path,
//                                               else the kind of link it was entered by
//                                               (1 for the start)
//
// The counters only grow during a run. The exon-path search is not
// reentrant: one search at a time, on one thread.
#pragma once

#include <cstdint>
#include <vector>

#include "io/OutFile.h"

class ExonGraph;

// Recording of supporting reads (JunctionSeed).
inline constexpr uint64_t kRecordFusionReads = 0x200;  // bit of global_do_filter
extern uint64_t global_do_filter;
extern uint64_t doner_side_spanning_pairs_count;
extern uint64_t accetpr_side_spanning_pairs_count;
extern uint64_t single_spanning_count;
extern textio::OutFile* doner_side_spanning_pairs_ofs;
extern textio::OutFile* accetpr_side_spanning_pairs_ofs;
extern textio::OutFile* single_spanning_ofs;

// Splice ways and exons.
extern uint64_t fusion_region;
extern uint64_t boundary;
extern uint64_t spliceway_true_count;
extern textio::OutFile* spliceway_true_ofs;

// State of the exon-path search (DFS, DFS_VISIT).
extern ExonGraph* graph_ptr;
extern std::vector<std::vector<int>>* stored_path_ptr;
extern std::vector<uint64_t> DFS_stack;
extern std::vector<int> DFS_in_stack;
