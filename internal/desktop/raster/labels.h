// labels.h: the chart's row and column labels, placed as the text layout places them and
// scan-converted into one band of a paint.
#pragma once

#include <QPointF>
#include <QRect>
#include <QTransform>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "internal/desktop/raster/chart.h"
#include "internal/desktop/raster/scan.h"
#include "internal/desktop/raster/stamp.h"
#include "internal/heatmap/chart.h"

namespace desktop::raster {

// A glyph's outline flattened to polygons, in pixels of its font with the origin on the
// baseline and y down.
struct glyphShape {
  std::vector<QPointF> points;
  std::vector<uint32_t> ends;  // one past the last point of each contour
  QRectF bounds;
};

struct placedGlyph {
  int shape;
  QPointF origin;  // in the label's own coordinates, pixels
};

struct placedLabel {
  QTransform toImage;  // from the label's coordinates to the image's pixels
  int first, count;    // its glyphs
  QRect box;           // image pixels
  bool snapped;        // glyph origins snap as the painter's glyph cache places them
  float scale;         // image pixels per pixel of its font when snapped, else 0
};

// The labels of one paint ready to scan-convert: each distinct glyph of each font is
// outlined once, and every label refers to the outlines.
struct labelSet {
  std::vector<glyphShape> shapes;
  std::vector<placedGlyph> glyphs;
  std::vector<placedLabel> labels;
  std::vector<std::unique_ptr<glyphStamp>> stamps;  // per shape; none for most

  void clear() {
    shapes.clear();
    glyphs.clear();
    labels.clear();
    stamps.clear();
  }
};

// Places the chart's row labels, then its column labels, that reach `visible` into `out`
// (emptied first), each glyph outlined once with curves within `tolerance` (pixels of the
// fonts), and tabulates the glyphs set often enough. Returns how many of the labels are
// rows.
std::size_t prepareLabels(const heatmap::Chart& chart, const chartFrame& frame, QRect visible,
                          double tolerance, labelSet& out);

// Where a run of labels is drawn: black, one after another, each composited over what
// the ones before it left.
struct labelTarget {
  uchar* bits;
  qsizetype bytesPerLine;
  int width;
  float* light;              // one per pixel, 1 between runs
  std::pair<int, int>* lit;  // per row, the columns whose light is below 1
};

// The labels [from, to) of `set` that reach the band. Each is gathered on its own and
// multiplies the light it lets through into the target's transmittance; the run is
// composited once at the end. Dense charts set hundreds of labels over a pixel, and this
// keeps each label's cost to its coverage, not a blend per pixel.
void drawLabels(coverage& cov, const labelSet& set, std::size_t from, std::size_t to,
                const labelTarget& target);

}  // namespace desktop::raster
