// paths.h: the chart's cells and lines scan-converted into one band of a paint.
#pragma once

#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <vector>

#include "internal/desktop/geometry.h"
#include "internal/desktop/raster/chart.h"
#include "internal/desktop/raster/scan.h"
#include "internal/heatmap/chart.h"

namespace desktop::raster {

// A page point in the frame's logical pixels.
inline QPointF screenPoint(const chartFrame& f, heatmap::Point q) {
  return pageToScreen(f.x, f.y, f.s, q);
}

// See kernels::dropStraight.
inline qsizetype dropStraightPoints(QPointF* points, qsizetype m, bool closed) {
  return activeKernels().dropStraight(points, m, closed);
}

// How a paint strokes its paths: `h` is half the pen's width in image pixels; a pen at most
// one pixel wide is a hairline at `opacity` (256 for a whole pixel) clipped to `limits`.
struct penShape {
  double h;
  bool hairline;
  int opacity;
  QRectF limits;
};

// Every path filled and stroked in its colour into the band of `cov`: a pen wider than a
// pixel as one winding fill of its stroke's outline, a thinner one as a fill and a
// hairline over it.
void drawPaths(coverage& cov, const std::vector<heatmap::Path>& paths, const chartFrame& f,
               const penShape& pen);

}  // namespace desktop::raster
