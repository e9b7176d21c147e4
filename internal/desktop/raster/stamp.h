// stamp.h: a glyph's coverage tabulated once per paint, for glyphs that one paint sets
// thousands of times at as many rotations.
#pragma once

#include <QPointF>
#include <QRectF>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "internal/desktop/raster/kernels.h"

namespace desktop {

// For every point on a grid of eighth pixels, the exact area the glyph covers of the
// pixel-sized square centred there, in the glyph's own orientation. Setting the glyph then
// costs a lookup per pixel instead of a walk of its outline, and pixels already black
// cost nothing: dense row labels pile hundreds of glyphs on a pixel. The square turns with
// the glyph, which moves an edge pixel's coverage by a few hundredths at most.
class glyphStamp {
 public:
  // The outline: contours ending (one past their last point) at `ends`, non-zero winding,
  // y down, in units of which `scale` make an image pixel.
  glyphStamp(const QPointF* points, const uint32_t* ends, std::size_t contours, float scale);

  // Where the light is drawn down, as coverage::attenuate does it: one float per image
  // pixel, `stride` per row; only rows [top, bottom) and columns [0, width) are touched, and
  // `lit` (per row, first and last column whose light is below 1) is widened.
  struct target {
    float* light;
    std::ptrdiff_t stride;
    int width, top, bottom;
    std::pair<int, int>* lit;
  };

  // Multiplies the light by what the glyph, drawn black, lets through: its units mapped to
  // image pixels by (m11, m12, m21, m22) as a QTransform maps them and its origin at
  // (gx, gy). The map must be the stamp's scale times a rotation. `k` does the work.
  void attenuate(const float m[4], float gx, float gy, const target& t,
                 const raster::kernels& k = raster::activeKernels()) const;

  float scale() const { return scale_; }
  // False for an outline without points, or one too large to tabulate (over 4,000 pixels
  // across or down): draw it some other way.
  bool usable() const { return columns_ > 0; }

 private:
  // The outline's exact coverage of each eighth-pixel cell (see the constructor).
  static void gatherCells(const QPointF* scaled, const uint32_t* ends, std::size_t contours,
                          float cellLeft, float cellTop, int across, int down,
                          std::vector<float>& cells);
  // The grid from the cells' coverage.
  void tabulate(std::vector<float>& cells, int across, int down);

  static constexpr int steps = 8;        // grid points per pixel
  static constexpr int largest = 32768;  // grid points across or down
  float scale_;
  float left_ = 0, top_ = 0;    // the grid's first point, in scaled units
  int columns_ = 0, rows_ = 0;  // grid points across and down; the outermost are all zero
  // Coverage in 8-bit steps: a paint's glyphs then fit in the processor's nearer cache.
  // Two spare points past the end: pairs are read two bytes at a time.
  std::vector<uint8_t> grid_;
  // Each point's four corners for a lookup, one load instead of two.
  std::vector<uint32_t> corners_;
};

}  // namespace desktop
