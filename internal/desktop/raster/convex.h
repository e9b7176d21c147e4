// convex.h: a small convex polygon composited row by row from its two sides' pieces, over N
// lanes. Included only by the routine files (see lanes.h).
#pragma once

#include <QPointF>
#include <algorithm>
#include <cmath>

#include "internal/desktop/raster/kernels.h"
#include "internal/desktop/raster/lanes.h"

namespace desktop::raster {
namespace {

constexpr int maxConvexPoints = 32;

// floor and ceil of values well within an int's range, without SSE4.1's rounding.
RASTER_INLINE int floorInt(float v) {
  const int i = int(v);
  return i - (float(i) > v);
}
RASTER_INLINE int ceilInt(float v) {
  const int i = int(v);
  return i + (float(i) < v);
}

// The polygon's points in floats, the first two again past the last so that each point's
// next two need no wrap.
struct convexOutline {
  float px[maxConvexPoints + 2], py[maxConvexPoints + 2];
  int n = 0, topAt = 0;
  float area = 0, xmin = 0, xmax = 0, ymin = 0, ymax = 0;
};

// Reads the points and checks that they are convex: every turn the same way round, and y
// turning back exactly twice (once at the top, once at the bottom), so that each row meets
// one left and one right side. False when they are not, or lie far outside the image
// (where gathering edges clips them first).
inline bool readConvex(const QPointF* points, qsizetype count, convexOutline& o) {
  if (count < 3 || count > maxConvexPoints) return false;
  const int n = o.n = int(count);
  float* px = o.px;
  float* py = o.py;
  for (int i = 0; i < n; ++i) {
    px[i] = float(points[i].x());
    py[i] = float(points[i].y());
  }
  for (int i = 0; i < 2; ++i) {
    px[n + i] = px[i];
    py[n + i] = py[i];
  }
  int topAt = 0, bottomAt = 0, turnsBack = 0;
  float xmin = px[0], xmax = px[0], area = 0;
  bool left = false, right = false;
  float lastDy = py[0] - py[n - 1];
  for (int i = n - 1; lastDy == 0 && i > 0; --i) lastDy = py[i] - py[i - 1];
  // Without a branch per point: the outlines of a chart's cells turn every which way.
  for (int i = 0; i < n; ++i) {
    topAt = py[i] < py[topAt] ? i : topAt;
    bottomAt = py[i] > py[bottomAt] ? i : bottomAt;
    xmin = std::min(xmin, px[i]);
    xmax = std::max(xmax, px[i]);
    const float ex = px[i + 1] - px[i], ey = py[i + 1] - py[i];
    const float turn = ex * (py[i + 2] - py[i + 1]) - ey * (px[i + 2] - px[i + 1]);
    left |= turn < 0;
    right |= turn > 0;
    area += (px[i] - px[0]) * (py[i + 1] - py[0]) - (px[i + 1] - px[0]) * (py[i] - py[0]);
    const bool moves = ey != 0;
    turnsBack += moves && (ey > 0) != (lastDy > 0);
    lastDy = moves ? ey : lastDy;
  }
  o.topAt = topAt;
  o.area = area;
  o.xmin = xmin;
  o.xmax = xmax;
  o.ymin = py[topAt];
  o.ymax = py[bottomAt];
  if (!(xmin > -1e6f && xmax < 1e6f && o.ymin > -1e6f && o.ymax < 1e6f)) return false;
  return !(left && right) && turnsBack == 2;
}

// One side of a convex polygon within one pixel row, in every lane: from x `a` at the top
// of its part of the row to `b` at the bottom. `full` is its height, signed +1 on the right
// side and -1 on the left, so that a pixel's coverage is what lies left of the right side
// less what lies left of the left side; `perX` is that over b - a.
struct piece {
  __m128 a, b, perX, full;
};

// A side less than this across a row is widened to it about its middle, so that perX
// stays finite: what a pixel has of it then moves by an eighth of this at most.
constexpr float narrowest = 1.0f / 1024;

// Within one pixel row, for the N pixels whose left edges are at `cols`, the signed area of
// each that lies left of the piece. Along the piece, a column's part left of it is
// clamp(x - col, 0, 1); its integral over a straight piece is the difference of the
// integrals of that clamp at its ends, over the piece's width.
// (The piece's numbers in every lane.)
template <int N>
RASTER_INLINE f32x<N> leftOf(f32x<N> a, f32x<N> b, f32x<N> perX, f32x<N> full, f32x<N> cols) {
  using f = f32x<N>;
  const f zero = f::splat(0), one = f::splat(1), half = f::splat(0.5f);
  const f ua = a - cols, ub = b - cols;
  // The integral of clamp(u, 0, 1) from 0, as c (u - c / 2) with c that clamp: half the
  // square within the pixel, then the whole width of what lies beyond it.
  const f ca = min(max(ua, zero), one), cb = min(max(ub, zero), one);
  const f ia = ca * (ua - half * ca), ib = cb * (ub - half * cb);
  // Wholly left of the piece a pixel has all of it: exactly, not as a difference of two
  // larger numbers.
  return pickAtLeast(min(ua, ub), one, full, (ib - ia) * perX);
}
template <int N>
RASTER_INLINE f32x<N> leftOf(const piece& p, f32x<N> cols) {
  using f = f32x<N>;
  return leftOf(f::widen(p.a), f::widen(p.b), f::widen(p.perX), f::widen(p.full), cols);
}

// One side of the polygon walked from the top down: the edge from (xa, ya) to (xb, yb).
struct convexSide {
  int at, step;
  float xa, ya, xb, yb, slope;
};

// The pieces of one row's sides: the left side's first, then the right side's.
struct rowPieces {
  piece p[2 * maxConvexPoints + 2];
};

// Each side's extent across one row. Kept apart from the pieces, in locals: placing a
// piece then widens registers, not memory.
struct rowExtent {
  float lmin, lmax, rmin, rmax;
};

// The scan of one convex polygon over N lanes.
template <int N>
class convexScan {
 public:
  convexScan(const imageRows& r, const convexOutline& o, uint32_t color, float opacity)
      : r_(r),
        o_(o),
        n_(o.n),
        color_(color),
        full_(255 * opacity),
        source_(channels(color)),
        wide_(wideSource<N>(color)) {
    forward_ = {o.topAt, 1, 0, 0, o.px[o.topAt], o.py[o.topAt], 0};
    backward_ = forward_;
    backward_.step = -1;
  }

  // Composites every row of the polygon within the image's rows.
  void draw() {
    const int firstRow = std::max(floorInt(o_.ymin), r_.top);
    const int endRow = std::min(ceilInt(o_.ymax), r_.bottom);
    if (firstRow >= endRow || o_.xmax <= 0 || o_.xmin >= float(r_.width)) return;
    // With y down, a positive area walks clockwise on screen, so the forward side is the
    // right one.
    convexSide& right = o_.area > 0 ? forward_ : backward_;
    convexSide& left = o_.area > 0 ? backward_ : forward_;
    for (int y = firstRow; y < endRow;) {
      const float s0 = std::max(float(y), o_.ymin), s1 = std::min(float(y + 1), o_.ymax);
      if (!(s1 > s0)) {
        ++y;
        continue;
      }
      while (left.yb <= s0) advance(left);
      while (right.yb <= s0) advance(right);
      // Rows wholly within one edge of each side, as most rows of a long thin cell are,
      // meet one piece of each: they are taken without walking the sides.
      const int within = std::min(endRow, floorInt(std::min(left.yb, right.yb)));
      if (s0 == float(y) && y < within) {
        for (; y < within; y += N) wholeRows(y, std::min(within - y, N), left, right);
        y = within;
        continue;
      }
      rowPieces& row = row_;
      rowExtent e;
      const int nl = gather(left, s0, s1, -1, row.p, e.lmin, e.lmax);
      const int nr = gather(right, s0, s1, 1, row.p + nl, e.rmin, e.rmax);
      cover(y, s0, s1, row, e, nl, nr);
      ++y;
    }
  }

 private:
  void advance(convexSide& s) const {
    s.xa = s.xb;
    s.ya = s.yb;
    s.at += s.step;
    if (s.at < 0) s.at += n_;
    if (s.at >= n_) s.at -= n_;
    s.xb = o_.px[s.at];
    s.yb = o_.py[s.at];
    s.slope = s.yb > s.ya ? (s.xb - s.xa) / (s.yb - s.ya) : 0;
  }

  // One piece from x0 to x1 across `height` of the row (signed by its side), widening the
  // side's extent [lo, hi].
  static void place(piece* p, float x0, float x1, float height, float& lo, float& hi) {
    float from = x0, to = x1;
    if (std::abs(to - from) < narrowest) {
      const float mid = 0.5f * (from + to);
      from = mid - 0.5f * narrowest;
      to = mid + 0.5f * narrowest;
    }
    p->a = _mm_set1_ps(from);
    p->b = _mm_set1_ps(to);
    p->full = _mm_set1_ps(height);
    p->perX = _mm_set1_ps(height / (to - from));
    lo = std::min(lo, std::min(from, to));
    hi = std::max(hi, std::max(from, to));
  }

  // The pieces of side `s` within the row [s0, s1], into `out`; returns how many.
  int gather(convexSide& s, float s0, float s1, float sign, piece* out, float& lo, float& hi) {
    while (s.yb <= s0) advance(s);
    float t = s0, x = s.xa + (t - s.ya) * s.slope;
    lo = hi = x;
    piece* p = out;
    for (;;) {
      const float te = std::min(s.yb, s1);
      const float xe = te == s.yb ? s.xb : s.xa + (te - s.ya) * s.slope;
      if (te > t) place(p++, x, xe, sign * (te - t), lo, hi);
      if (s.yb >= s1) break;
      advance(s);
      t = te;
      x = s.xa;
    }
    return int(p - out);
  }

  // A whole row y within one edge of each side: one piece of each, as gather makes them.
  void wholeRow(int y, const convexSide& left, const convexSide& right) {
    const float t = float(y), te = float(y + 1);
    rowPieces& row = row_;
    auto edge = [t, te](const convexSide& s, float sign, piece* p, float& lo, float& hi) {
      const float x = s.xa + (t - s.ya) * s.slope;
      const float xe = te == s.yb ? s.xb : s.xa + (te - s.ya) * s.slope;
      lo = hi = x;
      place(p, x, xe, sign, lo, hi);
    };
    rowExtent e;
    edge(left, -1, row.p, e.lmin, e.lmax);
    edge(right, 1, row.p + 1, e.rmin, e.rmax);
    cover(y, t, te, row, e, 1, 1);
  }

  // Whole rows [y, y + count) (count at most N) within one edge of each side, as wholeRow
  // takes them one by one: their pieces made by the same operations, a lane for each row,
  // and each row whose sides' columns overlap or nearly (the rows of a thin cell) drawn
  // from them straight away.
  void wholeRows(int y, int count, const convexSide& left, const convexSide& right) {
    using f = f32x<N>;
    using i = i32x<N>;
    const f t = f::splat(float(y)) + f::lanes(), te = t + f::splat(1);
    struct sidePieces {
      alignas(32) float a[N], b[N], perX[N];
      f lo, hi;
    };
    auto edge = [t, te](const convexSide& s, float sign, sidePieces& out) {
      const f xa = f::splat(s.xa), ya = f::splat(s.ya), slope = f::splat(s.slope);
      const f x = xa + (t - ya) * slope;
      const f xe = pickEqual(te, f::splat(s.yb), f::splat(s.xb), xa + (te - ya) * slope);
      // As place widens a piece narrower than `narrowest`.
      const f mid = f::splat(0.5f) * (x + xe), gap = abs(xe - x), least = f::splat(narrowest);
      const f a = pickAtLeast(gap, least, x, mid - f::splat(0.5f * narrowest));
      const f b = pickAtLeast(gap, least, xe, mid + f::splat(0.5f * narrowest));
      a.store(out.a);
      b.store(out.b);
      (f::splat(sign) / (b - a)).store(out.perX);
      out.lo = min(x, min(a, b));
      out.hi = max(x, max(a, b));
    };
    sidePieces l, r;
    edge(left, -1, l);
    edge(right, 1, r);
    alignas(32) int from[N], to[N], leftEnd[N], rightStart[N];
    i::floor(l.lo).store(from);
    i::ceil(r.hi).store(to);
    i::ceil(l.hi).store(leftEnd);
    i::floor(r.lo).store(rightStart);
    const f outside = f::splat(-1), inside = f::splat(1);
    for (int k = 0; k < count; ++k) {
      if (rightStart[k] - leftEnd[k] >= 8) {
        wholeRow(y + k, left, right);
        continue;
      }
#if defined(__AVX2__)
      if constexpr (N == 8) {
        // Two rows of at most four pixels each, inside the image, as one group: the first's
        // in the low lanes, the next's in the high ones. A thin cell's rows mostly are.
        const int width = r_.width;
        auto four = [&](int j) {
          return rightStart[j] - leftEnd[j] < 8 && from[j] >= 0 && to[j] - from[j] <= 4 &&
                 from[j] + 4 <= width;
        };
        if (k + 1 < count && four(k) && four(k + 1)) {
          const __m256i which =
              _mm256_add_epi32(_mm256_set1_epi32(k), _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1));
          auto pick = [which](const float* v) {
            return f{_mm256_permutevar8x32_ps(_mm256_loadu_ps(v), which)};
          };
          const f la = pick(l.a), lb = pick(l.b), lp = pick(l.perX);
          const f ra = pick(r.a), rb = pick(r.b), rp = pick(r.perX);
          const f cols = f{_mm256_cvtepi32_ps(_mm256_permutevar8x32_epi32(
                             _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from)), which))} +
                         f{_mm256_setr_ps(0, 1, 2, 3, 0, 1, 2, 3)};
          const f sum = f::splat(0) + leftOf(la, lb, lp, outside, cols);
          const i32x<N> a = level(sum + leftOf(ra, rb, rp, inside, cols), f::splat(full_));
          auto* first = reinterpret_cast<uint32_t*>(r_.bits + (y + k) * r_.bytesPerLine);
          auto* next = reinterpret_cast<uint32_t*>(r_.bits + (y + k + 1) * r_.bytesPerLine);
          overOneStep(first + from[k], next + from[k + 1], a, wide_);
          ++k;
          continue;
        }
      }
#endif
      const f la = f::splat(l.a[k]), lb = f::splat(l.b[k]), lp = f::splat(l.perX[k]);
      const f ra = f::splat(r.a[k]), rb = f::splat(r.b[k]), rp = f::splat(r.perX[k]);
      auto* out = reinterpret_cast<uint32_t*>(r_.bits + (y + k) * r_.bytesPerLine);
      run(out, from[k], to[k], 0, [=](f cols, f sum) {
        sum = sum + leftOf(la, lb, lp, outside, cols);
        return sum + leftOf(ra, rb, rp, inside, cols);
      });
    }
  }

  // Composites row y, [s0, s1] of it inside the polygon, from its pieces: `nl` of the left
  // side's, then `nr` of the right side's.
  // (The counts as arguments: a whole row's are known, and its pieces' loop is unrolled.)
  void cover(int y, float s0, float s1, const rowPieces& row, const rowExtent& e, int nl, int nr) {
    auto* out = reinterpret_cast<uint32_t*>(r_.bits + y * r_.bytesPerLine);
    const piece* all = row.p;
    const piece* rightFirst = all + nl;
    const piece* end = rightFirst + nr;
    const int from = floorInt(e.lmin), to = ceilInt(e.rmax);
    const int leftEnd = ceilInt(e.lmax), rightStart = floorInt(e.rmin);
    if (rightStart - leftEnd < 8) return run(out, from, to, all, end, 0);
    // Between the left side's last column and the right side's first every pixel has the
    // row's whole height: only the sides' own columns need their pieces. The left side's
    // run ends on a whole group; the pixels it runs over past the side are inside, where
    // its sum is the whole height too.
    const float height = s1 - s0;
    const int first = std::max(from, 0);
    const int split = first + ((std::max(leftEnd - first, 0) + N - 1) & ~(N - 1));
    run(out, first, split, all, rightFirst, height);
    inside(out, std::max(split, 0), std::min(rightStart, r_.width), height);
    run(out, rightStart, to, rightFirst, end, 0);
  }

  void run(uint32_t* out, int from, int to, const piece* p0, const piece* p1, float base) {
    run(out, from, to, base, [p0, p1](f32x<N> cols, f32x<N> sum) {
      for (const piece* p = p0; p < p1; ++p) sum = sum + leftOf(*p, cols);
      return sum;
    });
  }

  // The pixels [from, to) of a row, N at a time, each covered by what lies left of the
  // pieces on top of `base` (`pieces(cols, base)` adds them up, the pieces [p0, p1) in order
  // above), composited in one step (see blendOneStep). Past the right side every piece leaves
  // nothing, so a group may run over `to` within the image. Most rows of a chart's small cells
  // are under eight pixels across: with eight lanes one pass.
  template <class Pieces>
  RASTER_INLINE void run(uint32_t* out, int from, int to, float base, Pieces pieces) {
    // In locals: the pixels written are 32-bit integers, which could otherwise be these.
    const int width = r_.width;
    const uint32_t color = color_;
    const auto source = wide_;
    to = std::min(to, width);
    const f32x<N> lanes = f32x<N>::lanes(), full = f32x<N>::splat(full_);
    for (int x = std::max(from, 0); x < to; x += N) {
      const f32x<N> cols = f32x<N>::splat(float(x)) + lanes;
      const i32x<N> a = level(pieces(cols, f32x<N>::splat(base)), full);
      if (x + N <= width) {
        overOneStep(out + x, a, source);
        continue;
      }
      // The image's last group, short of N pixels: the row ends here.
      alignas(32) uint32_t each[N];
      a.store(each);
      for (int k = 0; k < width - x; ++k) out[x + k] = blendOneStep(out[x + k], color, each[k]);
      break;
    }
  }

  // The pixels [x, end) wholly inside the polygon across `height` of the row.
  void inside(uint32_t* out, int x, int end, float height) {
    const uint32_t color = color_;
    const __m128i source = source_;
    const uint32_t a = uint32_t(std::min(height, 1.0f) * full_ + 0.5f);
    if (a == 255) {
      for (; x < end; ++x) out[x] = color;
    }
    const i32x<4> alpha{_mm_set1_epi32(int(a))};
    for (; x + 4 <= end; x += 4) over(out + x, alpha, source);
    for (; x < end; ++x) out[x] = blend(out[x], color, a);
  }

  const imageRows r_;
  const convexOutline& o_;
  const int n_;
  uint32_t color_;
  float full_;
  __m128i source_;
  decltype(wideSource<N>(0)) wide_;
  rowPieces row_;  // the row being covered
  convexSide forward_, backward_;
};

// coverage::convex over N lanes.
template <int N>
bool convexPolygon(const imageRows& r, const QPointF* points, qsizetype count, uint32_t color,
                   float opacity) {
  convexOutline o;
  if (!readConvex(points, count, o)) return false;
  if (o.area == 0) return true;
  convexScan<N>(r, o, color, opacity).draw();
  return true;
}

}  // namespace
}  // namespace desktop::raster
