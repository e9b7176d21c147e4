// scale.cpp: the preset colour ramps and their threshold tables.
#include "internal/heatmap/scale.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>

#include "internal/heatmap/lab.h"

namespace heatmap {
namespace {

// Where channel level k + 1 begins: the midpoint between levels k and k + 1, as ColorFor's
// table rounds.
double halfLevel(int k) { return (k + 0.5) / 255; }

// The 8-bit level of an encoded channel value: how many midpoints it reaches.
int levelOf(double encoded) {
  int lo = 0, hi = 255;
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    if (encoded >= halfLevel(mid)) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

lab labOf(RGB c) { return toLab(c.R / 255.0, c.G / 255.0, c.B / 255.0); }

// One segment of a ramp, from stop `from` to stop `to`.
struct segment {
  double x0, x1;
  lab a, b;

  double channel(double x, int c) const {
    return encodedChannel(mix(a, b, (x - x0) / (x1 - x0)), c);
  }
};

// The value that makes `f` largest (or smallest, when `highest` is false) in [lo, hi],
// where it has one extremum: golden-section search until the bracket stops shrinking.
template <typename F>
double extremum(double lo, double hi, bool highest, F f) {
  constexpr double ratio = 0.6180339887498949;
  auto better = [&](double p, double q) { return highest ? f(p) > f(q) : f(p) < f(q); };
  for (int i = 0; i < 200 && hi - lo > 0; ++i) {
    const double p = hi - ratio * (hi - lo), q = lo + ratio * (hi - lo);
    if (!(lo < p && p < q && q < hi)) break;
    if (better(p, q)) {
      hi = q;
    } else {
      lo = p;
    }
  }
  return lo + (hi - lo) / 2;
}

struct event {
  double x;
  int channel, level;
};

// Where one channel of a segment changes level, in (x0, x1]: the segment is cut where the
// channel turns (Lab ramps between stops need not be monotonic in sRGB), and each monotonic
// piece steps through the levels between its ends, each threshold found to the last bit.
void channelEvents(const segment& s, int c, std::vector<event>& out) {
  constexpr int samples = 1024;
  std::array<double, samples + 1> xs, fs;
  for (int i = 0; i <= samples; ++i) {
    xs[i] = i == samples ? s.x1 : s.x0 + (s.x1 - s.x0) * (double(i) / samples);
    fs[i] = s.channel(xs[i], c);
  }
  std::vector<double> cuts{s.x0};
  for (int i = 1; i < samples; ++i) {
    const double before = fs[i] - fs[i - 1], after = fs[i + 1] - fs[i];
    if ((before > 0 && after < 0) || (before < 0 && after > 0)) {
      const double at =
          extremum(xs[i - 1], xs[i + 1], before > 0, [&](double x) { return s.channel(x, c); });
      if (at > cuts.back()) cuts.push_back(at);
    }
  }
  cuts.push_back(s.x1);
  for (size_t p = 0; p + 1 < cuts.size(); ++p) {
    const double lo = cuts[p], hi = cuts[p + 1];
    const int from = levelOf(s.channel(lo, c)), to = levelOf(s.channel(hi, c));
    for (int k = from; k < to; ++k) {
      const double h = halfLevel(k);
      out.push_back({firstWhere(lo, hi, [&](double x) { return s.channel(x, c) >= h; }), c, k + 1});
    }
    for (int k = from - 1; k >= to; --k) {
      const double h = halfLevel(k);
      out.push_back({firstWhere(lo, hi, [&](double x) { return s.channel(x, c) < h; }), c, k});
    }
  }
}

RGB withLevel(RGB c, int channel, int level) {
  const auto v = static_cast<uint8_t>(level);
  if (channel == 0) c.R = v;
  if (channel == 1) c.G = v;
  if (channel == 2) c.B = v;
  return c;
}

RGB hex(uint32_t rgb) {
  return {uint8_t(rgb >> 16), uint8_t((rgb >> 8) & 0xff), uint8_t(rgb & 0xff)};
}

// Stops spread evenly over -3..3, so that an odd count puts its middle stop at 0 exactly.
std::vector<colorStop> spread(std::initializer_list<uint32_t> colors) {
  std::vector<colorStop> stops;
  const double n = double(colors.size() - 1);
  double i = 0;
  for (uint32_t c : colors) {
    stops.push_back({-3 + 6 * i / n, hex(c)});
    i += 1;
  }
  return stops;
}

colorRamp build(Palette palette) {
  switch (palette) {
    case Palette::Centred:
      // ColorFor's three colours with white moved to 0.
      return colorRamp(spread({0x0000ff, 0xffffff, 0xff0000}));
    case Palette::BlueOrange:
      // Okabe & Ito, "Color Universal Design" (2008): blue, sky blue, orange and vermillion,
      // which stay apart under every common colour-vision deficiency; white in the middle.
      return colorRamp(spread({0x0072b2, 0x56b4e9, 0xffffff, 0xe69f00, 0xd55e00}));
    case Palette::PurpleGreen:
      // ColorBrewer's PRGn, 11 classes (Brewer, colorbrewer2.org), marked colour-blind safe
      // there; its middle #f7f7f7 is pure white here, so that zeros stay unpainted.
      return colorRamp(spread({0x40004b, 0x762a83, 0x9970ab, 0xc2a5cf, 0xe7d4e8, 0xffffff, 0xd9f0d3,
                               0xa6dba0, 0x5aae61, 0x1b7837, 0x00441b}));
    case Palette::Default:
      // ColorFor's own stops, for comparing the general table with the fixed one.
      return colorRamp({{-2.5, {0, 0, 255}}, {0.3, {255, 255, 255}}, {3.1, {255, 0, 0}}});
    case Palette::Viridis:
      break;
  }
  // matplotlib's viridis (van der Walt & Smith, 2015) at ten even points: perceptually
  // uniform, dark to light, readable with every common colour-vision deficiency.
  return colorRamp(spread({0x440154, 0x482878, 0x3e4989, 0x31688e, 0x26828e, 0x1f9e89, 0x35b779,
                           0x6ece58, 0xb5de2b, 0xfde725}));
}

}  // namespace

std::string_view paletteName(Palette palette) {
  switch (palette) {
    case Palette::Default:
      return "默认";
    case Palette::Centred:
      return "蓝白红（0 居中）";
    case Palette::BlueOrange:
      return "蓝白橙（色盲友好）";
    case Palette::PurpleGreen:
      return "紫白绿（色盲友好）";
    case Palette::Viridis:
      return "Viridis（顺序）";
  }
  return {};
}

colorRamp::colorRamp(std::vector<colorStop> stops) : stops_(std::move(stops)) {
  std::vector<segment> segments;
  for (size_t i = 0; i + 1 < stops_.size(); ++i) {
    segments.push_back(
        {stops_[i].Value, stops_[i + 1].Value, labOf(stops_[i].Color), labOf(stops_[i + 1].Color)});
  }
  std::vector<event> events;
  RGB start;
  for (int c = 0; c < 3; ++c) start = withLevel(start, c, levelOf(segments[0].channel(low(), c)));
  for (size_t i = 0; i < segments.size(); ++i) {
    const segment& s = segments[i];
    for (int c = 0; c < 3; ++c) {
      if (i > 0) {
        // A stop's colour comes back from L*a*b* on the level it has, from either side; were
        // it not so, the next segment would start with a step just after the stop.
        const int left = levelOf(segments[i - 1].channel(s.x0, c));
        const int right = levelOf(s.channel(s.x0, c));
        if (left != right) {
          events.push_back(
              {std::nextafter(s.x0, std::numeric_limits<double>::infinity()), c, right});
        }
      }
      channelEvents(s, c, events);
    }
  }
  // By value, events at one value in the order they were made (each channel's in its own
  // order); std::sort with the index as the tie-break needs no buffer, unlike stable_sort.
  std::vector<size_t> byValue(events.size());
  for (size_t i = 0; i < byValue.size(); ++i) byValue[i] = i;
  std::sort(byValue.begin(), byValue.end(), [&events](size_t p, size_t q) {
    return events[p].x < events[q].x || (events[p].x == events[q].x && p < q);
  });
  std::vector<event> sorted;
  sorted.reserve(events.size());
  for (size_t i : byValue) sorted.push_back(events[i]);
  events.swap(sorted);
  colors_.push_back(start);
  for (const event& e : events) {
    thresholds_.push_back(e.x);
    keys_.push_back(orderKey(e.x));
    colors_.push_back(withLevel(colors_.back(), e.channel, e.level));
  }
  size_t size = 1;
  while (size - 1 < keys_.size()) size *= 2;
  keys_.resize(size - 1, std::numeric_limits<int64_t>::max());
  lookup_ = colors_;
  lookup_.resize(size, colors_.back());
}

RGB colorRamp::at(double value) const {
  // A NaN is above every threshold, as ColorFor counts it: the top colour.
  const int64_t key = std::isnan(value) ? std::numeric_limits<int64_t>::max() : orderKey(value);
  const int64_t* keys = keys_.data();
  size_t count = 0;
  for (size_t step = (keys_.size() + 1) / 2; step != 0; step /= 2) {
    count += keys[count + step - 1] <= key ? step : 0;
  }
  return lookup_[count];
}

RGB colorRamp::direct(double value) const {
  const double v = std::isnan(value) ? high() : std::clamp(value, low(), high());
  size_t s = 0;
  while (s + 2 < stops_.size() && v > stops_[s + 1].Value) ++s;
  const segment seg{stops_[s].Value, stops_[s + 1].Value, labOf(stops_[s].Color),
                    labOf(stops_[s + 1].Color)};
  RGB out;
  for (int c = 0; c < 3; ++c) out = withLevel(out, c, levelOf(seg.channel(v, c)));
  return out;
}

const colorRamp& rampOf(Palette palette) {
  // Made on first use, each exactly once, also when several threads lay out at once.
  static const std::array<colorRamp, paletteCount> ramps = [] {
    return std::array<colorRamp, paletteCount>{
        build(Palette::Default), build(Palette::Centred), build(Palette::BlueOrange),
        build(Palette::PurpleGreen), build(Palette::Viridis)};
  }();
  return ramps[size_t(palette)];
}

cellScale::cellScale(Palette palette, double limit) {
  const bool preset = palette != Palette::Default;
  if (preset) ramp_ = &rampOf(palette);
  const double low = preset ? ramp_->low() : -2.5, high = preset ? ramp_->high() : 3.1;
  if (limit > 0) {
    identity_ = false;
    middle_ = (low + high) / 2;
    stretch_ = (high - low) / (2 * limit);
    span_ = limit;
  } else if (preset) {
    // The presets' stops are symmetric about 0 already.
    span_ = high;
  }
}

}  // namespace heatmap
