/*
 * Tests a record's span, or each half around its jump, against the donor or acceptor points of its
 * fusion gene.
 */
#include "point_window.h"

bool PointWindow::keeps(const FusionGene* fg, uint64_t start, uint64_t end,
                        const std::pair<uint64_t, uint64_t>* jump) const {
  const auto it = points.find(fg);
  if (it == points.end()) return false;
  auto near = [this](const std::vector<uint64_t>& ps, uint64_t s, uint64_t e) {
    for (uint64_t p : ps) {
      // Held at 0 because the unsigned subtraction would wrap: width 100 and point 40 give 0 to
      // 140, both ends included.
      const uint64_t lo = p > width ? p - width : 0;
      if (e >= lo && s <= p + width) return true;
    }
    return false;
  };
  if (jump) return near(it->second.first, start, jump->first) && near(it->second.second, jump->second, end);
  // SAM positions: the donor part ends at donor_fusion_end + 1.
  return start <= fg->donor_fusion_end + 1 ? near(it->second.first, start, end) : near(it->second.second, start, end);
}
