// hairline.cpp: lines at most one pixel wide, stepped as the painter steps an antialiased
// hairline.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "internal/desktop/raster/lanes.h"
#include "internal/desktop/raster/scan.h"

namespace desktop {

namespace {

using raster::blend;

constexpr int capBegin = 1, capEnd = 2;

int swapCaps(int caps) { return (caps & capBegin ? capEnd : 0) | (caps & capEnd ? capBegin : 0); }

// Moves an edge's ends (a along the axis clipped, b across it) into [lo, hi] on that axis;
// false when nothing of the edge is left.
bool clipAxis(double& a1, double& b1, double& a2, double& b2, double lo, double hi) {
  if (a1 < lo) {
    if (a2 <= lo) return false;
    b1 += (b2 - b1) / (a2 - a1) * (lo - a1);
    a1 = lo;
  } else if (a1 > hi) {
    if (a2 >= hi) return false;
    b1 += (b2 - b1) / (a2 - a1) * (hi - a1);
    a1 = hi;
  }
  if (a2 < lo) {
    b2 += (b2 - b1) / (a2 - a1) * (lo - a2);
    a2 = lo;
  } else if (a2 > hi) {
    b2 += (b2 - b1) / (a2 - a1) * (hi - a2);
    a2 = hi;
  }
  return true;
}

// Moves an edge's ends onto the limits, x first and then y, as the painter does before it
// steps the edge; false when nothing of it is left.
bool clipEdge(double& x1, double& y1, double& x2, double& y2, QRectF limits) {
  return clipAxis(x1, y1, x2, y2, limits.left(), limits.right()) &&
         clipAxis(y1, x1, y2, x2, limits.top(), limits.bottom());
}

// What every edge of one hairline draws with.
struct hairPen {
  uchar* bits;
  qsizetype bpl;
  int width, top, bottom;
  uint32_t color, opacity;
  __m128i source;        // the colour's channels, as pairOverLanes takes them
  __m128i opacityLanes;  // the opacity in every 16-bit lane
  const __m128i* whole;  // per fraction, a whole step's coverages at this opacity
};

// Per fraction f of a step, its pixels' shares before weight and opacity: 255 - f for the
// near pixel's four channels, f for the far one's.
struct alignas(16) fractionLanes {
  uint16_t lane[256][8];
  constexpr fractionLanes() : lane{} {
    for (int f = 0; f < 256; ++f) {
      for (int i = 0; i < 8; ++i) lane[f][i] = uint16_t(i < 4 ? 255 - f : f);
    }
  }
};
constexpr fractionLanes fractions;

RASTER_INLINE __m128i fractionAt(uint32_t f) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(fractions.lane[f]));
}

// A point in 26.6 fixed point, cut towards zero as the painter cuts it.
struct fixedPoint {
  int64_t x, y;
};

RASTER_INLINE fixedPoint toFixed(double x, double y) {
  return {int64_t(int(x * 64)), int64_t(int(y * 64))};
}

// The pixels of the steps [from, to] of an edge along its major axis (`steep`: along the
// rows), each at `across` (16.16) on the other axis, `inc` further at each step; the step
// `first` has `startWeight` of 64, the step `last` `endWeight`, any other all of it. The
// steps are already within the band's rows (or the image's columns); across, a step's
// pixels may fall outside the image's columns (or the band's rows), and each is checked.
template <bool steep>
void stepsChecked(const hairPen& pen, int64_t from, int64_t to, int64_t first, int64_t last,
                  int64_t across, int64_t inc, int64_t startWeight, int64_t endWeight) {
  const uint32_t opacity = pen.opacity;
  const int64_t lo = steep ? 0 : pen.top, hi = steep ? pen.width : pen.bottom;
  // Pixel (u, v) of the image, u along x.
  auto pixel = [&pen](int64_t u, int64_t v) {
    return reinterpret_cast<uint32_t*>(pen.bits + v * pen.bpl) + u;
  };
  auto plot = [&](int64_t c, int64_t at, uint32_t a) {
    if (c < lo || c >= hi || a == 0) return;
    uint32_t* p = steep ? pixel(c, at) : pixel(at, c);
    *p = blend(*p, pen.color, a);
  };
  // One step's two pixels across the line, near and far, shared by the fraction.
  auto pair = [&](int64_t at, int64_t weight) {
    const uint32_t f = uint32_t(across >> 8) & 0xff;
    const int64_t c = across >> 16;
    const uint32_t near = (uint32_t((255 - f) * weight >> 6) * opacity) >> 8;
    const uint32_t far = (uint32_t(f * weight >> 6) * opacity) >> 8;
    plot(c, at, near);
    plot(c + 1, at, far);
  };
  int64_t at = from;
  if (at == first) {
    pair(at, startWeight);
    ++at;
    across += inc;
  }
  for (const int64_t end = std::min(to, last - 1); at <= end; ++at) {
    pair(at, 64);
    across += inc;
  }
  if (at <= to) pair(at, endWeight);
}

// The same for steps whose pixels all lie inside: no check per pixel, a step's two pixels
// composited at once (side by side in a row along a steep edge), a whole step's coverages
// looked up by its fraction.
template <bool steep>
void stepsInside(const hairPen& pen, int64_t from, int64_t to, int64_t first, int64_t last,
                 int64_t across, int64_t inc, int64_t startWeight, int64_t endWeight) {
  const qsizetype alongStride = steep ? pen.bpl : 4, acrossStride = steep ? 4 : pen.bpl;
  const std::ptrdiff_t apart = acrossStride / 4;
  uchar* line = pen.bits + from * alongStride;
  auto at = [&] { return reinterpret_cast<uint32_t*>(line + (across >> 16) * acrossStride); };
  auto fraction = [&] { return uint32_t(across >> 8) & 0xff; };
  // An end's step, by its weight of 64, as the scalar rule rounds it: the share times the
  // weight over 64, then times the opacity over 256.
  auto end = [&](int64_t weight) {
    const __m128i share =
        _mm_srli_epi16(_mm_mullo_epi16(fractionAt(fraction()), _mm_set1_epi16(int16_t(weight))), 6);
    raster::pairOverLanes<steep>(
        at(), apart, _mm_srli_epi16(_mm_mullo_epi16(share, pen.opacityLanes), 8), pen.source);
    line += alongStride;
    across += inc;
  };
  int64_t step = from;
  if (step == first) {
    end(startWeight);
    ++step;
  }
  for (const int64_t stop = std::min(to, last - 1); step <= stop; ++step) {
    raster::pairOverLanes<steep>(at(), apart, pen.whole[fraction()], pen.source);
    line += alongStride;
    across += inc;
  }
  if (step <= to) end(endWeight);
}

// One edge of a hairline between points in 26.6 fixed point: along the major axis, the
// position across it in 16.16, each step split between the two pixels across the line by
// its fraction. `interior`: the whole edge lies so far inside the band and the image
// that no step needs clipping and no pixel a check.
template <bool interior>
void step(const hairPen& pen, fixedPoint p1, fixedPoint p2, int caps) {
  int64_t a1 = p1.x, b1 = p1.y, a2 = p2.x, b2 = p2.y;
  // Across is the minor axis; along the major one. Steep edges swap the roles of x and y.
  const bool steep = std::abs(a2 - a1) < std::abs(b2 - b1);
  if (steep) {
    std::swap(a1, b1);
    std::swap(a2, b2);
  }
  const int64_t along = a2 - a1;
  if (along == 0) return;
  const int64_t inc = (b2 - b1) * 65536 / along;
  if (a1 > a2) {
    std::swap(a1, a2);
    std::swap(b1, b2);
    caps = swapCaps(caps);
  }
  int64_t across = (b1 - 32) * 1024;
  across -= ((a1 & 63) - 32) * inc >> 6;
  if (caps & capBegin) {
    a1 -= 32;
    across -= inc >> 1;
  }
  if (caps & capEnd) a2 += 32;
  const int64_t first = a1 >> 6, last = a2 >> 6;
  int64_t startWeight, endWeight;
  if (first == last) {
    startWeight = a2 - a1;
    endWeight = 0;
  } else {
    startWeight = 64 - (a1 & 63);
    endWeight = a2 & 63;
  }
  // An end on a pixel's edge draws nothing in that pixel.
  const int64_t drawn = endWeight == 0 && first != last ? last - 1 : last;
  if constexpr (interior) {
    if (steep) {
      stepsInside<true>(pen, first, drawn, first, last, across, inc, startWeight, endWeight);
    } else {
      stepsInside<false>(pen, first, drawn, first, last, across, inc, startWeight, endWeight);
    }
    return;
  }
  // The steps whose pixels can fall within the band: the band's rows along a steep edge,
  // the image's columns along a shallow one; across it, the two ends' pixels say whether
  // every step's pair is inside (the position moves one way only).
  const int64_t from = std::max<int64_t>(first, steep ? pen.top : 0);
  const int64_t to = std::min<int64_t>(drawn, (steep ? pen.bottom : pen.width) - 1);
  if (from > to) return;
  const int64_t acrossFrom = across + (from - first) * inc;
  const int64_t c1 = acrossFrom >> 16, c2 = (across + (to - first) * inc) >> 16;
  const int64_t lo = steep ? 0 : pen.top, hi = steep ? pen.width : pen.bottom;
  const bool inside = std::min(c1, c2) >= lo && std::max(c1, c2) + 1 < hi;
  if (inside) {
    if (steep) {
      stepsInside<true>(pen, from, to, first, last, acrossFrom, inc, startWeight, endWeight);
    } else {
      stepsInside<false>(pen, from, to, first, last, acrossFrom, inc, startWeight, endWeight);
    }
  } else if (steep) {
    stepsChecked<true>(pen, from, to, first, last, acrossFrom, inc, startWeight, endWeight);
  } else {
    stepsChecked<false>(pen, from, to, first, last, acrossFrom, inc, startWeight, endWeight);
  }
}

}  // namespace

void coverage::hairline(const QPointF* points, qsizetype m, bool closed, uint32_t color,
                        int opacity, QRectF limits) {
  if (m < 2) return;
  opacity = std::clamp(opacity, 0, 256);
  if (opacity != hairOpacity_) {
    hairOpacity_ = opacity;
    for (int f = 0; f < 256; ++f) {
      hairAlpha_[f] = _mm_srli_epi16(
          _mm_mullo_epi16(fractionAt(uint32_t(f)), _mm_set1_epi16(int16_t(opacity))), 8);
    }
  }
  const hairPen pen{.bits = bits_,
                    .bpl = bytesPerLine_,
                    .width = width_,
                    .top = top_,
                    .bottom = bottom_,
                    .color = color,
                    .opacity = uint32_t(opacity),
                    .source = raster::channels(color),
                    .opacityLanes = _mm_set1_epi16(int16_t(opacity)),
                    .whole = hairAlpha_};
  // An open line whose ends meet has no caps, and no closing edge either.
  const bool caps = !closed && points[0] != points[m - 1];
  auto capsAt = [caps, m](qsizetype i) {
    return caps ? (i == 0 ? capBegin : 0) | (i + 2 == m ? capEnd : 0) : 0;
  };
  // Most lines lie within the limits: then no edge is clipped (nor can any point be
  // infinite), and each point is cut to fixed point once for both its edges.
  const double left = limits.left(), right = limits.right();
  const double top = limits.top(), bottom = limits.bottom();
  double x0 = 1e300, x1 = -1e300, y0 = 1e300, y1 = -1e300;
  for (qsizetype i = 0; i < m; ++i) {
    x0 = std::min(x0, points[i].x());
    x1 = std::max(x1, points[i].x());
    y0 = std::min(y0, points[i].y());
    y1 = std::max(y1, points[i].y());
  }
  if (x0 >= left && x1 <= right && y0 >= top && y1 <= bottom) {
    auto each = [&]<bool interior>() {
      const fixedPoint start = toFixed(points[0].x(), points[0].y());
      fixedPoint prev = start;
      for (qsizetype i = 0; i + 1 < m; ++i) {
        const fixedPoint next = toFixed(points[i + 1].x(), points[i + 1].y());
        step<interior>(pen, prev, next, capsAt(i));
        prev = next;
      }
      if (closed) step<interior>(pen, prev, start, 0);
    };
    // A step's pixels lie within two pixels of its line (a step's position is that of the
    // line at the pixel's centre, a cap half a pixel beyond the end): three pixels from
    // every side of the band and the image, no edge needs clipping or a check.
    constexpr double margin = 3;
    if (x0 >= margin && x1 <= width_ - 1 - margin && y0 >= top_ + margin &&
        y1 <= bottom_ - 1 - margin) {
      each.template operator()<true>();
    } else {
      each.template operator()<false>();
    }
    return;
  }
  auto clipped = [&](QPointF p1, QPointF p2, int c) {
    double x1 = p1.x(), y1 = p1.y(), x2 = p2.x(), y2 = p2.y();
    if (!(std::isfinite(x1) && std::isfinite(y1) && std::isfinite(x2) && std::isfinite(y2))) return;
    if (!clipEdge(x1, y1, x2, y2, limits)) return;
    step<false>(pen, toFixed(x1, y1), toFixed(x2, y2), c);
  };
  for (qsizetype i = 0; i + 1 < m; ++i) clipped(points[i], points[i + 1], capsAt(i));
  if (closed) clipped(points[m - 1], points[0], 0);
}

}  // namespace desktop
