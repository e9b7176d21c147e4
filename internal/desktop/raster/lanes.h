// lanes.h: the vector lanes the drawing engine's formulas are written over, four or eight
// floats wide, and the one rounding rule by which a colour is composited at a coverage.
//
// Included only by the routine files, each built with its own instruction set: everything
// here is inside an anonymous namespace, so that no file's copy of a helper can stand in
// for another's at link time.
#pragma once

#include <immintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace desktop::raster {
namespace {

#define RASTER_INLINE inline __attribute__((always_inline))

template <int N>
struct f32x;

template <>
struct f32x<4> {
  __m128 v;
  static RASTER_INLINE f32x splat(float x) { return {_mm_set1_ps(x)}; }
  // 0, 1, 2, 3: the lanes' offsets along a row.
  static RASTER_INLINE f32x lanes() { return {_mm_setr_ps(0, 1, 2, 3)}; }
  // A value already held in every lane of a 4-lane vector.
  static RASTER_INLINE f32x widen(__m128 all) { return {all}; }
  friend RASTER_INLINE f32x operator+(f32x a, f32x b) { return {_mm_add_ps(a.v, b.v)}; }
  friend RASTER_INLINE f32x operator-(f32x a, f32x b) { return {_mm_sub_ps(a.v, b.v)}; }
  friend RASTER_INLINE f32x operator*(f32x a, f32x b) { return {_mm_mul_ps(a.v, b.v)}; }
  friend RASTER_INLINE f32x operator/(f32x a, f32x b) { return {_mm_div_ps(a.v, b.v)}; }
  friend RASTER_INLINE f32x min(f32x a, f32x b) { return {_mm_min_ps(a.v, b.v)}; }
  friend RASTER_INLINE f32x max(f32x a, f32x b) { return {_mm_max_ps(a.v, b.v)}; }
  friend RASTER_INLINE f32x abs(f32x a) {
    return {_mm_and_ps(a.v, _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff)))};
  }
  // Per lane, `whole` where a >= b, else `part`.
  friend RASTER_INLINE f32x pickAtLeast(f32x a, f32x b, f32x whole, f32x part) {
    const __m128 m = _mm_cmpge_ps(a.v, b.v);
    return {_mm_or_ps(_mm_and_ps(m, whole.v), _mm_andnot_ps(m, part.v))};
  }
  // Per lane, `same` where a == b, else `other`.
  friend RASTER_INLINE f32x pickEqual(f32x a, f32x b, f32x same, f32x other) {
    const __m128 m = _mm_cmpeq_ps(a.v, b.v);
    return {_mm_or_ps(_mm_and_ps(m, same.v), _mm_andnot_ps(m, other.v))};
  }
  RASTER_INLINE void store(float* out) const { _mm_storeu_ps(out, v); }
};

template <int N>
struct i32x;

template <>
struct i32x<4> {
  __m128i v;
  // Cut towards zero, as a cast to int does.
  static RASTER_INLINE i32x truncate(f32x<4> x) { return {_mm_cvttps_epi32(x.v)}; }
  // floor and ceil of values well within an int's range, as floorInt and ceilInt give them.
  static RASTER_INLINE i32x floor(f32x<4> x) {
    const __m128i i = _mm_cvttps_epi32(x.v);
    return {_mm_add_epi32(i, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(i), x.v)))};
  }
  static RASTER_INLINE i32x ceil(f32x<4> x) {
    const __m128i i = _mm_cvttps_epi32(x.v);
    return {_mm_sub_epi32(i, _mm_castps_si128(_mm_cmplt_ps(_mm_cvtepi32_ps(i), x.v)))};
  }
  RASTER_INLINE void store(uint32_t* out) const {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
  }
  RASTER_INLINE void store(int* out) const { _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v); }
};

// The coverage level 0..255 of coverage `c` (any sign) at full level `full`: the painter's
// 8-bit steps, rounded to nearest.
template <int N>
RASTER_INLINE i32x<N> level(f32x<N> c, f32x<N> full) {
  const f32x<N> one = f32x<N>::splat(1), half = f32x<N>::splat(0.5f);
  return i32x<N>::truncate(min(abs(c), one) * full + half);
}

// Source-over of an opaque colour at 8-bit coverage, rounded as the painter's raster engine
// rounds it: colour a / 255 plus under (255 - a) / 255, each product rounded. Each way of
// compositing below is written for every lane width with the same rounding, so that every
// processor gives the same pixels.
RASTER_INLINE uint32_t byteMul(uint32_t x, uint32_t a) {
  uint32_t t = (x & 0xff00ff) * a;
  t = (t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8;
  t &= 0xff00ff;
  x = ((x >> 8) & 0xff00ff) * a;
  x = (x + ((x >> 8) & 0xff00ff) + 0x800080);
  x &= 0xff00ff00;
  return x | t;
}

RASTER_INLINE uint32_t blend(uint32_t under, uint32_t color, uint32_t a) {
  if (a == 255) return color;
  if (a == 0) return under;
  return byteMul(color, a) + byteMul(under, 255 - a);
}

// The same rule in 16-bit lanes: x f / 255, rounded.
RASTER_INLINE __m128i mul255(__m128i x, __m128i f) {
  const __m128i t = _mm_mullo_epi16(x, f);
  return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), _mm_set1_epi16(0x80)),
                        8);
}

// Source-over of an opaque colour (`source`: its channels in 16-bit lanes, twice) into the
// N pixels at `out` at 8-bit coverages `a`. The edges of thin shapes are seldom wholly
// covered or bare N pixels at a time: no tests for either.
RASTER_INLINE void over(uint32_t* out, i32x<4> a, __m128i source) {
  const __m128i zero = _mm_setzero_si128(), inverse = _mm_set1_epi16(255);
  auto* at = reinterpret_cast<__m128i*>(out);
  const __m128i a2 = _mm_or_si128(a.v, _mm_slli_epi32(a.v, 16));
  const __m128i aLow = _mm_unpacklo_epi32(a2, a2), aHigh = _mm_unpackhi_epi32(a2, a2);
  const __m128i under = _mm_loadu_si128(at);
  const __m128i low = _mm_add_epi16(
      mul255(source, aLow), mul255(_mm_unpacklo_epi8(under, zero), _mm_sub_epi16(inverse, aLow)));
  const __m128i high = _mm_add_epi16(
      mul255(source, aHigh), mul255(_mm_unpackhi_epi8(under, zero), _mm_sub_epi16(inverse, aHigh)));
  _mm_storeu_si128(at, _mm_packus_epi16(low, high));
}

// The rule by which a convex shape's edge pixels are composited, in one rounded step:
// under + (colour - under) a / 255, the weight a / 255 in 15-bit fixed point (a 128.5,
// exactly 32767 at 255) and each product rounded as SSSE3's mulhrs rounds it. Half the
// operations of the painter's two products, each pixel within a level of the painter's
// and the same at full and at no coverage: most pixels of a chart's small cells are edge
// pixels. One pixel at a time:
RASTER_INLINE uint32_t blendOneStep(uint32_t under, uint32_t color, uint32_t a) {
  const int weight = int((a << 7) + (a >> 1));
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const int u = int(under >> shift & 0xff), d = int(color >> shift & 0xff) - u;
    out |= uint32_t(std::clamp(u + ((d * weight + 0x4000) >> 15), 0, 255)) << shift;
  }
  return out;
}

// mulhrs in 16-bit lanes, built from SSE2 where SSSE3 is not there: the product's high
// half doubled, plus its low half rounded into the last bit.
RASTER_INLINE __m128i mulhrs(__m128i a, __m128i b) {
#if defined(__SSSE3__)
  return _mm_mulhrs_epi16(a, b);
#else
  const __m128i low = _mm_mullo_epi16(a, b), high = _mm_mulhi_epi16(a, b);
  return _mm_add_epi16(_mm_slli_epi16(high, 1),
                       _mm_srli_epi16(_mm_avg_epu16(low, _mm_set1_epi16(0x3fff)), 14));
#endif
}

// Four pixels by the one-step rule.
RASTER_INLINE void overOneStep(uint32_t* out, i32x<4> a, __m128i source) {
  const __m128i zero = _mm_setzero_si128();
  auto* at = reinterpret_cast<__m128i*>(out);
  const __m128i weight = _mm_add_epi32(_mm_slli_epi32(a.v, 7), _mm_srli_epi32(a.v, 1));
  const __m128i w2 = _mm_or_si128(weight, _mm_slli_epi32(weight, 16));
  const __m128i wLow = _mm_unpacklo_epi32(w2, w2), wHigh = _mm_unpackhi_epi32(w2, w2);
  const __m128i under = _mm_loadu_si128(at);
  const __m128i uLow = _mm_unpacklo_epi8(under, zero), uHigh = _mm_unpackhi_epi8(under, zero);
  const __m128i low = _mm_add_epi16(uLow, mulhrs(_mm_sub_epi16(source, uLow), wLow));
  const __m128i high = _mm_add_epi16(uHigh, mulhrs(_mm_sub_epi16(source, uHigh), wHigh));
  _mm_storeu_si128(at, _mm_packus_epi16(low, high));
}

#if defined(__AVX2__)

template <>
struct f32x<8> {
  __m256 v;
  static RASTER_INLINE f32x splat(float x) { return {_mm256_set1_ps(x)}; }
  static RASTER_INLINE f32x lanes() { return {_mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7)}; }
  static RASTER_INLINE f32x widen(__m128 all) { return {_mm256_broadcastss_ps(all)}; }
  friend RASTER_INLINE f32x operator+(f32x a, f32x b) { return {_mm256_add_ps(a.v, b.v)}; }
  friend RASTER_INLINE f32x operator-(f32x a, f32x b) { return {_mm256_sub_ps(a.v, b.v)}; }
  friend RASTER_INLINE f32x operator*(f32x a, f32x b) { return {_mm256_mul_ps(a.v, b.v)}; }
  friend RASTER_INLINE f32x operator/(f32x a, f32x b) { return {_mm256_div_ps(a.v, b.v)}; }
  friend RASTER_INLINE f32x min(f32x a, f32x b) { return {_mm256_min_ps(a.v, b.v)}; }
  friend RASTER_INLINE f32x max(f32x a, f32x b) { return {_mm256_max_ps(a.v, b.v)}; }
  friend RASTER_INLINE f32x abs(f32x a) {
    return {_mm256_and_ps(a.v, _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff)))};
  }
  friend RASTER_INLINE f32x pickAtLeast(f32x a, f32x b, f32x whole, f32x part) {
    return {_mm256_blendv_ps(part.v, whole.v, _mm256_cmp_ps(a.v, b.v, _CMP_GE_OQ))};
  }
  friend RASTER_INLINE f32x pickEqual(f32x a, f32x b, f32x same, f32x other) {
    return {_mm256_blendv_ps(other.v, same.v, _mm256_cmp_ps(a.v, b.v, _CMP_EQ_OQ))};
  }
  RASTER_INLINE void store(float* out) const { _mm256_storeu_ps(out, v); }
};

template <>
struct i32x<8> {
  __m256i v;
  static RASTER_INLINE i32x truncate(f32x<8> x) { return {_mm256_cvttps_epi32(x.v)}; }
  static RASTER_INLINE i32x floor(f32x<8> x) {
    const __m256i i = _mm256_cvttps_epi32(x.v);
    const __m256 above = _mm256_cmp_ps(_mm256_cvtepi32_ps(i), x.v, _CMP_GT_OQ);
    return {_mm256_add_epi32(i, _mm256_castps_si256(above))};
  }
  static RASTER_INLINE i32x ceil(f32x<8> x) {
    const __m256i i = _mm256_cvttps_epi32(x.v);
    const __m256 below = _mm256_cmp_ps(_mm256_cvtepi32_ps(i), x.v, _CMP_LT_OQ);
    return {_mm256_sub_epi32(i, _mm256_castps_si256(below))};
  }
  RASTER_INLINE void store(uint32_t* out) const {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), v);
  }
  RASTER_INLINE void store(int* out) const {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), v);
  }
};

RASTER_INLINE __m256i mul255(__m256i x, __m256i f) {
  const __m256i t = _mm256_mullo_epi16(x, f);
  return _mm256_srli_epi16(
      _mm256_add_epi16(_mm256_add_epi16(t, _mm256_srli_epi16(t, 8)), _mm256_set1_epi16(0x80)), 8);
}

// over for eight pixels, by the same rule. The unpacks keep each 128-bit half's pixels in
// order.
RASTER_INLINE void over(uint32_t* out, i32x<8> a, __m128i source4) {
  const __m256i source = _mm256_broadcastsi128_si256(source4);
  const __m256i zero = _mm256_setzero_si256(), inverse = _mm256_set1_epi16(255);
  auto* at = reinterpret_cast<__m256i*>(out);
  const __m256i a2 = _mm256_or_si256(a.v, _mm256_slli_epi32(a.v, 16));
  const __m256i aLow = _mm256_unpacklo_epi32(a2, a2), aHigh = _mm256_unpackhi_epi32(a2, a2);
  const __m256i under = _mm256_loadu_si256(at);
  const __m256i low =
      _mm256_add_epi16(mul255(source, aLow),
                       mul255(_mm256_unpacklo_epi8(under, zero), _mm256_sub_epi16(inverse, aLow)));
  const __m256i high =
      _mm256_add_epi16(mul255(source, aHigh),
                       mul255(_mm256_unpackhi_epi8(under, zero), _mm256_sub_epi16(inverse, aHigh)));
  _mm256_storeu_si256(at, _mm256_packus_epi16(low, high));
}

// Eight pixels by the one-step rule, `source` the colour's channels as wideSource gives
// them. The unpacks keep each 128-bit half's pixels in order.
RASTER_INLINE __m256i oneStep(__m256i under, i32x<8> a, __m256i source) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i weight = _mm256_add_epi32(_mm256_slli_epi32(a.v, 7), _mm256_srli_epi32(a.v, 1));
  const __m256i w2 = _mm256_or_si256(weight, _mm256_slli_epi32(weight, 16));
  const __m256i wLow = _mm256_unpacklo_epi32(w2, w2), wHigh = _mm256_unpackhi_epi32(w2, w2);
  const __m256i uLow = _mm256_unpacklo_epi8(under, zero);
  const __m256i uHigh = _mm256_unpackhi_epi8(under, zero);
  const __m256i low =
      _mm256_add_epi16(uLow, _mm256_mulhrs_epi16(_mm256_sub_epi16(source, uLow), wLow));
  const __m256i high =
      _mm256_add_epi16(uHigh, _mm256_mulhrs_epi16(_mm256_sub_epi16(source, uHigh), wHigh));
  return _mm256_packus_epi16(low, high);
}
RASTER_INLINE void overOneStep(uint32_t* out, i32x<8> a, __m256i source) {
  auto* at = reinterpret_cast<__m256i*>(out);
  _mm256_storeu_si256(at, oneStep(_mm256_loadu_si256(at), a, source));
}
// The same over four pixels at `low` (the first four lanes) and four at `high`.
RASTER_INLINE void overOneStep(uint32_t* low, uint32_t* high, i32x<8> a, __m256i source) {
  auto* lo = reinterpret_cast<__m128i*>(low);
  auto* hi = reinterpret_cast<__m128i*>(high);
  _mm256_storeu2_m128i(hi, lo, oneStep(_mm256_loadu2_m128i(hi, lo), a, source));
}

#endif

// An opaque colour's channels in 16-bit lanes, twice: what over composites.
RASTER_INLINE __m128i channels(uint32_t color) {
  return _mm_unpacklo_epi8(_mm_set1_epi32(int(color)), _mm_setzero_si128());
}

// Source-over of an opaque colour (`source`, as channels gives it) into the pixels at `p`
// and `p + apart` at 8-bit coverages `a` (16-bit lanes: the first pixel's four, then the
// second's), by blend's rounding: the two products' sum never passes 255, so the
// saturating pack is the scalar sum. The two pixels of a hairline's step.
template <bool adjacent>
RASTER_INLINE void pairOverLanes(uint32_t* p, std::ptrdiff_t apart, __m128i a, __m128i source) {
  const __m128i zero = _mm_setzero_si128(), inverse = _mm_set1_epi16(255);
  __m128i under;
  if constexpr (adjacent) {
    under = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  } else {
    under = _mm_unpacklo_epi32(_mm_cvtsi32_si128(int(p[0])), _mm_cvtsi32_si128(int(p[apart])));
  }
  const __m128i sum = _mm_add_epi16(
      mul255(source, a), mul255(_mm_unpacklo_epi8(under, zero), _mm_sub_epi16(inverse, a)));
  const __m128i out = _mm_packus_epi16(sum, sum);
  if constexpr (adjacent) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), out);
  } else {
    p[0] = uint32_t(_mm_cvtsi128_si32(out));
    p[apart] = uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(out, 4)));
  }
}

// The same across N lanes' pixels, for overOneStep.
template <int N>
RASTER_INLINE auto wideSource(uint32_t color) {
#if defined(__AVX2__)
  if constexpr (N == 8) return _mm256_broadcastsi128_si256(channels(color));
#endif
  if constexpr (N == 4) return channels(color);
}

}  // namespace
}  // namespace desktop::raster
