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

// Removes the points that lie on the straight line between their neighbours (within a
// thousandth of a pixel), going the same way: a cell's radial edges are sampled at one
// angle, so most of its points are such, and each would cost the outline a joint.
inline qsizetype dropStraightPoints(QPointF* points, qsizetype m, bool closed) {
  if (m < 3) return m;
  auto straight = [](QPointF a, QPointF b, QPointF c) {
    const QPointF u = b - a, w = c - a;
    const double cross = u.x() * w.y() - u.y() * w.x();
    const double along = u.x() * (c - b).x() + u.y() * (c - b).y();
    // b within a thousandth of a pixel of the line from a to c, and between them.
    return along > 0 && cross * cross <= 1e-6 * (w.x() * w.x() + w.y() * w.y());
  };
  qsizetype kept = 1;  // points[0] stays while the others are decided
  for (qsizetype i = 1; i < m; ++i) {
    const bool last = i == m - 1;
    if (last && !closed) {
      points[kept++] = points[i];
      break;
    }
    const QPointF next = last ? points[0] : points[i + 1];
    if (!straight(points[kept - 1], points[i], next)) points[kept++] = points[i];
  }
  // A closed path's first point may lie on the line between its neighbours too.
  if (closed && kept >= 3 && straight(points[kept - 1], points[0], points[1])) {
    points[0] = points[kept - 1];
    --kept;
  }
  return kept;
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
