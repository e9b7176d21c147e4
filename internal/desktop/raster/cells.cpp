// cells.cpp: an edge's area and cover per cell, steep edges walked row by row and shallow
// ones column by column.
#include "internal/desktop/raster/cells.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace desktop::raster {

namespace {

// Steep (or less than a pixel across): each row's part crosses at most one pixel boundary;
// split there into two pieces. An edge less than a pixel across crosses at most one
// whatever its slope: the tiny edges of small glyphs all come this way, and the choice of
// walk stays predictable. The edge runs down from (x0, y0); `dir` is its winding.
void steepEdge(const cellGrid& g, float x0, float y0, float x1, float y1, float dir) {
  const float dx = x1 - x0, dy = y1 - y0;
  const float dxdy = dx / dy;
  // Height per unit of x, divided apart from dxdy so that both divisions run at once.
  const float perX = dy / std::max(std::abs(dx), 1e-20f);
  const int top = int(y0);
  int bottom = int(y1);
  bottom -= float(bottom) == y1;
  // Four rows at a time: each row's part computed in its own lane, as the scalar
  // arithmetic would, then added to its cells.
  const __m128 vx0 = _mm_set1_ps(x0), vy0 = _mm_set1_ps(y0), vy1 = _mm_set1_ps(y1),
               slope = _mm_set1_ps(dxdy), right = _mm_set1_ps(g.width), zero = _mm_setzero_ps(),
               one = _mm_set1_ps(1), half = _mm_set1_ps(0.5f), height = _mm_set1_ps(perX),
               sign = _mm_set1_ps(dir);
  alignas(16) float v0[4], v1[4], v2[4];
  alignas(16) int col[4];
  for (int y = top; y <= bottom; y += 4) {
    const __m128 rows = _mm_add_ps(_mm_set1_ps(float(y)), _mm_setr_ps(0, 1, 2, 3));
    const __m128 ys = _mm_max_ps(rows, vy0), ye = _mm_min_ps(_mm_add_ps(rows, one), vy1);
    const __m128 xs = _mm_min_ps(
        _mm_max_ps(_mm_add_ps(vx0, _mm_mul_ps(_mm_sub_ps(ys, vy0), slope)), zero), right);
    const __m128 xe = _mm_min_ps(
        _mm_max_ps(_mm_add_ps(vx0, _mm_mul_ps(_mm_sub_ps(ye, vy0), slope)), zero), right);
    const __m128 a = _mm_min_ps(xs, xe), b = _mm_max_ps(xs, xe);
    const __m128i ai = _mm_cvttps_epi32(a);
    const __m128 whole = _mm_cvtepi32_ps(ai);
    const __m128 boundary = _mm_cvtepi32_ps(_mm_add_epi32(ai, _mm_set1_epi32(1)));
    const __m128 h = _mm_sub_ps(ye, ys);
    const __m128 h1 = _mm_min_ps(_mm_mul_ps(_mm_sub_ps(boundary, a), height), h);
    const __m128 h2 = _mm_sub_ps(h, h1);
    const __m128 m1 = _mm_sub_ps(_mm_mul_ps(half, _mm_add_ps(a, _mm_min_ps(b, boundary))), whole);
    const __m128 m2 =
        _mm_sub_ps(_mm_mul_ps(half, _mm_add_ps(boundary, _mm_max_ps(b, boundary))), boundary);
    const __m128 d1 = _mm_mul_ps(sign, h1), d2 = _mm_mul_ps(sign, h2);
    const __m128 d1m1 = _mm_mul_ps(d1, m1), d2m2 = _mm_mul_ps(d2, m2);
    _mm_store_ps(v0, _mm_sub_ps(d1, d1m1));
    _mm_store_ps(v1, _mm_add_ps(d1m1, _mm_sub_ps(d2, d2m2)));
    _mm_store_ps(v2, d2m2);
    _mm_store_si128(reinterpret_cast<__m128i*>(col), ai);
    const int n = std::min(4, bottom - y + 1);
    for (int k = 0; k < n; ++k) {
      const int c = col[k];
      float* row = g.cells + std::size_t(y + k) * g.stride;
      row[c] += v0[k];
      row[c + 1] += v1[k];
      row[c + 2] += v2[k];
      g.first[y + k] = std::min(g.first[y + k], c);
      g.last[y + k] = std::max(g.last[y + k], c + 2);
    }
  }
}

// The pieces of four columns' parts, each crossing at most one row boundary.
struct columnParts {
  alignas(16) float v0[4], v1[4], v2[4], v3[4];
  alignas(16) int rowOf[4];
};

// Shallow: each column's part crosses at most one row boundary. The edge runs right from
// (xa, ya) to (xb, yb); `dir` is its winding.
void shallowEdge(const cellGrid& g, float xa, float ya, float xb, float yb, float dir) {
  const float dydx = (yb - ya) / (xb - xa);
  const bool down = dydx >= 0;
  const float widthPerY = (xb - xa) / std::max(std::abs(yb - ya), 1e-30f);
  const int left = int(xa);
  int right = int(xb);
  right -= float(right) == xb;
  const int lastRow = int(g.height) - 1;
  // Four columns at a time, each column's part in its own vector lane.
  const __m128 vxa = _mm_set1_ps(xa), vxb = _mm_set1_ps(xb), vya = _mm_set1_ps(ya),
               slope = _mm_set1_ps(dydx), bottomEdge = _mm_set1_ps(g.height),
               zero = _mm_setzero_ps(), one = _mm_set1_ps(1), half = _mm_set1_ps(0.5f),
               across = _mm_set1_ps(widthPerY), sign = _mm_set1_ps(dir),
               lastRowF = _mm_set1_ps(float(lastRow));
  columnParts p;
  for (int c = left; c <= right; c += 4) {
    const __m128 cols = _mm_add_ps(_mm_set1_ps(float(c)), _mm_setr_ps(0, 1, 2, 3));
    const __m128 xs = _mm_max_ps(cols, vxa), xe = _mm_min_ps(_mm_add_ps(cols, one), vxb);
    const __m128 ys = _mm_add_ps(vya, _mm_mul_ps(_mm_sub_ps(xs, vxa), slope));
    const __m128 ye = _mm_add_ps(vya, _mm_mul_ps(_mm_sub_ps(xe, vxa), slope));
    const __m128 lo = _mm_min_ps(_mm_max_ps(_mm_min_ps(ys, ye), zero), bottomEdge);
    const __m128 hi = _mm_min_ps(_mm_max_ps(_mm_max_ps(ys, ye), zero), bottomEdge);
    const __m128 r = _mm_min_ps(_mm_cvtepi32_ps(_mm_cvttps_epi32(lo)), lastRowF);
    const __m128 boundary = _mm_add_ps(r, one);
    const __m128 h1 = _mm_sub_ps(_mm_min_ps(hi, boundary), lo);
    const __m128 h2 = _mm_sub_ps(_mm_max_ps(hi, boundary), boundary);
    // The part in row r lies first along x when the edge runs down, last when it runs up.
    const __m128 w1 = _mm_min_ps(_mm_mul_ps(h1, across), _mm_sub_ps(xe, xs));
    const __m128 split = down ? _mm_add_ps(xs, w1) : _mm_sub_ps(xe, w1);
    const __m128 mid1 = _mm_mul_ps(half, down ? _mm_add_ps(xs, split) : _mm_add_ps(split, xe));
    const __m128 mid2 = _mm_mul_ps(half, down ? _mm_add_ps(split, xe) : _mm_add_ps(xs, split));
    const __m128 m1 = _mm_sub_ps(mid1, cols), m2 = _mm_sub_ps(mid2, cols);
    const __m128 d1 = _mm_mul_ps(sign, h1), d2 = _mm_mul_ps(sign, h2);
    const __m128 d1m1 = _mm_mul_ps(d1, m1), d2m2 = _mm_mul_ps(d2, m2);
    _mm_store_ps(p.v0, _mm_sub_ps(d1, d1m1));
    _mm_store_ps(p.v1, d1m1);
    _mm_store_ps(p.v2, _mm_sub_ps(d2, d2m2));
    _mm_store_ps(p.v3, d2m2);
    _mm_store_si128(reinterpret_cast<__m128i*>(p.rowOf), _mm_cvttps_epi32(r));
    const int n = std::min(4, right - c + 1);
    for (int k = 0; k < n; ++k) {
      const int at = c + k, y = p.rowOf[k];
      float* row = g.cells + std::size_t(y) * g.stride + std::size_t(at);
      row[0] += p.v0[k];
      row[1] += p.v1[k];
      row[g.stride] += p.v2[k];
      row[g.stride + 1] += p.v3[k];
      g.first[y] = std::min(g.first[y], at);
      g.last[y] = std::max(g.last[y], at + 1);
      g.first[y + 1] = std::min(g.first[y + 1], at);
      g.last[y + 1] = std::max(g.last[y + 1], at + 1);
    }
  }
}

}  // namespace

// For each cell an edge passes through, its signed area to the right of the edge within
// the cell, and the rest of its cover to the next cell. Steep edges are walked row by row
// and shallow ones column by column, so that each step meets at most two cells and needs
// no branch: glyphs and thin cells are made of many short edges at every angle, where
// branching on their shape costs more than the arithmetic.
void addEdge(const cellGrid& g, float x0, float y0, float x1, float y1) {
  if (y0 == y1) return;
  const float dir = y1 > y0 ? 1.0f : -1.0f;
  if (y0 > y1) {
    std::swap(x0, x1);
    std::swap(y0, y1);
  }
  if (y1 <= 0 || y0 >= g.height) return;
  if (y0 < 0) {
    x0 += (0 - y0) * (x1 - x0) / (y1 - y0);
    y0 = 0;
  }
  if (y1 > g.height) {
    x1 += (g.height - y1) * (x1 - x0) / (y1 - y0);
    y1 = g.height;
  }
  x0 = std::clamp(x0, 0.0f, g.width);
  x1 = std::clamp(x1, 0.0f, g.width);
  if (std::abs(x1 - x0) <= std::max(y1 - y0, 1.0f)) return steepEdge(g, x0, y0, x1, y1, dir);
  if (x0 > x1) return shallowEdge(g, x1, y1, x0, y0, dir);
  shallowEdge(g, x0, y0, x1, y1, dir);
}

}  // namespace desktop::raster
