// table.h: the cluster table, every row's display position and group as CSV.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "internal/heatmap/cluster.h"
#include "internal/heatmap/document.h"

namespace heatmap {

// The group of every row (by row index) as the tree's cut assigns it; zeros for the bare root.
std::vector<int64_t> leafGroups(const node& root, size_t rows);

// The cluster table as CSV: "row,order,group", then one line per row in display order
// (order from 1; group 0 when `tree` is off or there is no tree). Names with a comma or a
// double quote are quoted.
std::string clusterTable(const Document& doc, bool tree);

}  // namespace heatmap
