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

// How far beyond its points a path's pixels may reach. A wide pen's outline lies h from
// them, and antialiasing takes a pixel more. A hairline's pair of pixels across it, its
// square caps and a step that overshoots its end along the major axis reach about two.
inline double penReach(const penShape& pen) { return pen.hairline ? pen.h + 2.5 : pen.h + 1; }

// The image rows a path may touch, and the work it brings there: about the steps along
// its outline and the rows of its fill, in pixels. A path that misses the image has none:
// `top` past `bottom`.
struct pathReach {
  int top, bottom;
  float work;
};

// Where paths [from, to) reach in an image of `size`, into the same places of `out`: each
// one's points' box mapped and widened by the pen, as far as a band could need it. Found
// once per paint, so that no band looks at the paths of another.
void reachOfPaths(const std::vector<heatmap::Path>& paths, std::size_t from, std::size_t to,
                  const chartFrame& f, const penShape& pen, QSize size, pathReach* out);

// The paths of each band, in their order: each path listed in every band of `tops` (the
// bands' first rows, then the image's height) that its reach meets.
void binPaths(const std::vector<pathReach>& reach, const std::vector<int>& tops,
              std::vector<std::vector<uint32_t>>& out);

// The paths listed in `which` filled and stroked in their colours into the band of `cov`:
// a pen wider than a pixel as one winding fill of its stroke's outline, a thinner one as a
// fill and a hairline over it.
void drawPaths(coverage& cov, const std::vector<heatmap::Path>& paths,
               const std::vector<uint32_t>& which, const chartFrame& f, const penShape& pen);

}  // namespace desktop::raster
