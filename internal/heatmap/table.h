// table.h: the cluster table, every row's display position and group as CSV.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "internal/heatmap/cluster.h"
#include "internal/heatmap/document.h"

namespace heatmap {

// The group of every row (by row index) as the tree's cut assigns it, or a cut into `groups`
// groups (0: the automatic one); zeros for the bare root.
std::vector<int64_t> leafGroups(const node& root, size_t rows, int64_t groups = 0);

// The cluster table as CSV: "row,order,group", then one line per row in display order
// (order from 1; group 0 when `tree` is off or there is no tree), the groups those of a cut
// into `groups` (0: the automatic one). Names with a comma or a double quote are quoted.
std::string clusterTable(const Document& doc, bool tree, int64_t groups = 0);

}  // namespace heatmap
