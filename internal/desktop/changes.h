// changes.h: telling the user what reading did to the data (missing cells, rows without
// spread, repaired column names).
#pragma once

#include <QString>

#include "internal/heatmap/matrix.h"

namespace desktop {

// One line for the source panel, such as "已处理：缺失值 12 个 · 零方差行 2 行 · 列名修正 1 个",
// naming only the kinds that occurred; empty when reading changed nothing.
QString changeSummary(const heatmap::Matrix& matrix);

// Its tooltip: each kind with its count and the first ten by row or column name, one a line.
QString changeDetails(const heatmap::Matrix& matrix);

}  // namespace desktop
