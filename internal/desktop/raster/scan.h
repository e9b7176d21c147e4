// scan.h: a scan converter with exact area coverage, for drawing many small shapes into
// an image much faster than a painter fills them one by one.
#pragma once

#include <emmintrin.h>

#include <QImage>
#include <QPolygonF>
#include <QRect>
#include <cstdint>
#include <utility>
#include <vector>

#include "internal/desktop/raster/kernels.h"

namespace desktop {

// The outer boundary of `points` stroked with half-width `h` (square caps, bevel joins, as
// a default pen draws them), together with the fill for a closed path. Filling it with the
// winding rule covers exactly what fill and stroke in one colour cover, in a fraction of
// the time the stroker takes. Consecutive points must differ. False when the path is too
// degenerate to have an outside.
bool strokeOutline(const QPolygonF& points, bool closed, double h, QPolygonF& out);
// The same outline of the `m` points at `points` into `out`, which has room for
// outlineCapacity(m) points; returns how many it wrote, 0 for a degenerate path.
int strokeOutline(const QPointF* points, qsizetype m, bool closed, double h, QPointF* out);
constexpr qsizetype outlineCapacity(qsizetype m) { return 6 * m + 4; }

// Composites a run of black shapes gathered with coverage::attenuate into the image at
// `bits` (ARGB32 premultiplied, `width` pixels wide): each pixel of `box` (rows clipped to
// [top, bottom)) becomes black over itself at the opacity that let no light through, and
// its transmittance is reset to 1.
// `lit` (per row, as attenuate widens it) limits the work and is reset.
void darken(uchar* bits, qsizetype bytesPerLine, int width, float* light, qsizetype lightStride,
            std::pair<int, int>* lit, QRect box, int top, int bottom,
            const raster::kernels& k = raster::activeKernels());

// Gathers the edges of one shape over a box of an image and composites the shape, filled
// with the non-zero rule, in one opaque colour. Each pixel's coverage is the exact area the
// shape covers in it (signed area and cover gathered per cell, then one running sum per
// row), so a shape costs in proportion to its edges and its box, not a fixed setup.
// Rows outside [top, bottom) of the image are never touched, so that bands of one image
// can be drawn on separate threads. Each on cache lines of its own: the bands' converters
// sit side by side in one list, and each writes its shape's state per path.
class alignas(64) coverage {
 public:
  // Made on the thread that owns `image`; used afterwards on any one thread. `cells` is
  // storage, all zero, and left all zero by each fill. `k` does the work.
  coverage(QImage& image, int top, int bottom, std::vector<float>& cells,
           const raster::kernels& k = raster::activeKernels());

  // Starts a shape over `box` (image pixels), clipped to the image and the band. False
  // when nothing of the box is left.
  bool begin(QRect box);
  // The same, the box clipped to the image only: the shape is gathered whole whichever
  // band draws it, and only its rows within the band are then drawn. Where a band's cut
  // falls then moves none of its pixels, as clipping its edges there would by rounding.
  // For the outlines of paths, which few bands share.
  bool beginWhole(QRect box);
  // One edge, in image pixels. Parts outside the box are clipped away with the coverage
  // they give inside it kept.
  void line(float x0, float y0, float x1, float y1);
  // Composites the gathered shape in `color` (opaque, 0xffRRGGBB) source-over, its
  // coverage scaled by `opacity`, and clears the cells for the next shape.
  void fill(uint32_t color, float opacity = 1);
  // Instead of compositing, multiplies each pixel's transmittance (`light`, one float per
  // image pixel, `lightStride` floats per row) by what the gathered shape, drawn in black,
  // lets through, and clears the cells. Black shapes composited one after another leave
  // the product of these, so a run of them is applied once at the end (see darken).
  // `lit` holds, per image row, the first and last column whose light is below 1 (first
  // past last when none); this widens them.
  void attenuate(float* light, qsizetype lightStride, std::pair<int, int>* lit);

  // Composites the convex polygon through the `n` `points` (image pixels, in either
  // order), in `color` (opaque, 0xffRRGGBB) source-over at `opacity`, each pixel by
  // the exact area it covers, as fill does. Row by row, each pixel's coverage follows from
  // the two sides' pieces across its row alone: no cells to gather, clear or sum, which
  // for the small cells and lines of a chart costs far less. False, with nothing drawn,
  // when the polygon is not convex (or too large for it): then gather its edges instead.
  bool convex(const QPointF* points, qsizetype n, uint32_t color, float opacity = 1);
  static constexpr int maxConvex = 32;

  // The line through `points` (image pixels) as the painter draws an antialiased pen at
  // most one device pixel wide: not the area of its stroke but a one-pixel line stepped
  // along its major axis in 26.6 fixed point, each step shared between the two pixels
  // across it and the ends weighted by the part of their pixel they reach, in `color`
  // (0xffRRGGBB) at each pixel's coverage times `opacity` / 256 (the pen's device width, 256
  // for a whole pixel). Square caps reach half a pixel beyond an open line's ends. Each
  // pixel a step touches is composited at once, so joints and crossings build up as the
  // painter's do. Edges are clipped to `limits` before they are stepped, as the painter
  // clips them to its device. The `m` points at `points` are only read.
  void hairline(const QPointF* points, qsizetype m, bool closed, uint32_t color, int opacity,
                QRectF limits);

  // The band's rows.
  int top() const { return top_; }
  int bottom() const { return bottom_; }
  // The image's width in pixels.
  int width() const { return width_; }
  // The routines it draws with.
  const raster::kernels& routines() const { return k_; }

 private:
  bool gather(QRect box);
  void cell(float x0, float y0, float x1, float y1);
  raster::imageRows rows() const { return {bits_, bytesPerLine_, width_, top_, bottom_}; }
  raster::gathered shape();
  raster::gathered bandRows();

  const raster::kernels& k_;
  uchar* bits_;
  qsizetype bytesPerLine_;
  int width_, height_, top_, bottom_;
  QRect box_;
  int stride_ = 0;                 // cells per row: the box's width and three past its right edge
  std::vector<float>& cells_;      // all zero between shapes
  std::vector<int> first_, last_;  // per row of the box, the cells an edge touched
  float w_ = 0, h_ = 0;
  // Per fraction of a hairline's step, a whole step's two coverages at the opacity of the
  // last hairline (in 16-bit lanes, four each): one table for all of a paint's lines.
  int hairOpacity_ = -1;
  __m128i hairAlpha_[256];
};

}  // namespace desktop
