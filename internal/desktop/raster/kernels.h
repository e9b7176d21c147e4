// kernels.h: the drawing engine's hot routines as one table per instruction set, and the
// one chosen for this processor when the program starts.
#pragma once

#include <QPointF>
#include <QtGlobal>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "internal/desktop/raster/cells.h"

namespace heatmap {
struct Point;
}

namespace desktop::raster {

// The rows [top, bottom) of an ARGB32 premultiplied image that a drawing may write.
struct imageRows {
  uchar* bits;
  qsizetype bytesPerLine;
  int width, top, bottom;
};

// A box of image pixels, as plain numbers.
struct pixelBox {
  int left, top, width, height;
};

// A shape's gathered cells over its box (see cellGrid), `reach` cells of each row free to
// read in groups: past the box's last column the running sum is back at zero.
struct gathered {
  cellGrid grid;
  pixelBox box;
  int reach;
};

// Where black shapes draw down the light: one float per image pixel, `stride` per row, and
// per row the first and last column whose light is below 1.
struct lightRows {
  float* light;
  qsizetype stride;
  std::pair<int, int>* lit;
};

// A glyph stamp's table (see glyphStamp) and where it is laid.
struct stampTable {
  const uint8_t* grid;
  // Per grid point, the four a lookup there blends: the point, the one after it, and the two
  // below them, in that order from the low byte.
  const uint32_t* corners;
  int columns, rows;  // grid points across and down
  float left, top;    // the first point, in scaled units
  float scale;
};
struct stampPlace {
  float m[4];  // the glyph's units to image pixels, as a QTransform's m11, m12, m21, m22
  float gx, gy;
  lightRows target;
  int width, top, bottom;  // of the image and the band
};

// How a paint maps a path's page points into its image, and which of the image a band
// draws: page points to logical pixels as chartFrame maps them (in 32-bit floats), then
// to image pixels by a scale and a translation; a path entirely beyond [left, right] x
// [top, bottom] (the band's rows and the image's columns, widened by the pen's reach)
// is left out.
struct pathMap {
  float x, y, s;
  double m11, m22, dx, dy;
  double top, bottom;  // the band's rows and the pen's reach beyond them
};

struct kernels {
  const char* name;
  // The `count` page points at `points` mapped into the image, into `out` (room for
  // `count`), repeated points and a closed path's repeated first point dropped; returns
  // how many, or -1 when the path misses the band.
  qsizetype (*mapPath)(const heatmap::Point* points, std::size_t count, const pathMap& map,
                       bool closed, QPointF* out);
  // Drops the points that lie on the straight line between their neighbours (within a
  // thousandth of a pixel), going the same way; returns how many are left.
  qsizetype (*dropStraight)(QPointF* points, qsizetype m, bool closed);
  // See strokeOutline in scan.h.
  int (*strokeOutline)(const QPointF* points, qsizetype m, bool closed, double h, QPointF* out);
  // See coverage::convex.
  bool (*convex)(const imageRows& image, const QPointF* points, qsizetype n, uint32_t color,
                 float opacity);
  // The gathered cells composited in `color` at `opacity` (coverage::fill), and cleared.
  void (*fill)(const imageRows& image, const gathered& shape, uint32_t color, float opacity);
  // The light multiplied by what the gathered cells let through (coverage::attenuate), and
  // the cells cleared.
  void (*attenuate)(const gathered& shape, const lightRows& light);
  // See darken in scan.h.
  void (*darken)(const imageRows& image, const lightRows& light, pixelBox box);
  // See glyphStamp::attenuate.
  void (*stamp)(const stampTable& table, const stampPlace& place);
};

// Any x86-64 processor's: SSE2, four lanes.
extern const kernels baselineKernels;
// Processors with AVX2: eight lanes where a row is covered, VEX encoding throughout.
extern const kernels avx2Kernels;

// The table every paint uses: the widest this processor runs, chosen once at start.
const kernels& activeKernels();
// Every table this processor can run, the baseline first.
std::vector<const kernels*> usableKernels();

// For tests: paints use `k` while this lives (on the thread that paints, between paints).
class kernelsInUse {
 public:
  explicit kernelsInUse(const kernels& k);
  ~kernelsInUse();
  kernelsInUse(const kernelsInUse&) = delete;
  kernelsInUse& operator=(const kernelsInUse&) = delete;

 private:
  const kernels* before_;
};

}  // namespace desktop::raster
