// scale.h: the colour scales a chart's cells can take, and the mapping of a standardised value
// to a cell colour under the user's choice of scale and limits.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "internal/heatmap/color.h"

namespace heatmap {

// The colour scales on offer ("配色"), in the order the studio lists them.
enum class Palette : uint8_t {
  Default,      // ColorFor: blue at -2.5, white at 0.3, red at 3.1
  Centred,      // blue, white at 0, red
  BlueOrange,   // colour-blind-safe diverging, blue - white - orange
  PurpleGreen,  // colour-blind-safe diverging, purple - white - green
  Viridis,      // sequential, dark to light
};
inline constexpr int paletteCount = 5;

// The name the studio shows for `palette`.
std::string_view paletteName(Palette palette);

// The colour of cells whose value was missing, when they are shown as such: a neutral grey
// that no scale reaches.
inline constexpr RGB missingColor{190, 190, 190};

// One stop of a ramp: at `Value`, the encoded sRGB colour `Color`.
struct colorStop {
  double Value;
  RGB Color;
};

// A ramp of stops interpolated in CIE L*a*b* and rounded to 8-bit channels as ColorFor is,
// through a table of thresholds made once: a value's colour is the entry after the last
// threshold it reaches. Below the first stop and above the last the end colours hold. Safe
// from any thread once made.
class colorRamp {
 public:
  explicit colorRamp(std::vector<colorStop> stops);

  RGB at(double value) const;
  // The same colour computed directly from the stops, without the table.
  RGB direct(double value) const;

  const std::vector<colorStop>& stops() const { return stops_; }
  double low() const { return stops_.front().Value; }
  double high() const { return stops_.back().Value; }
  // Ascending; each is the value at which one channel steps by one level. colors()[i] holds
  // from thresholds()[i - 1] (included) up to thresholds()[i]; colors()[0] below the first.
  const std::vector<double>& thresholds() const { return thresholds_; }
  const std::vector<RGB>& colors() const { return colors_; }

 private:
  std::vector<colorStop> stops_;
  std::vector<double> thresholds_;
  std::vector<RGB> colors_;
  // The lookup's copies: the thresholds as orderKey, padded with the largest key to a power of
  // two less one, and the colours padded with the last, so that the search runs a fixed
  // number of halvings without branches, as ColorFor's does.
  std::vector<int64_t> keys_;
  std::vector<RGB> lookup_;
};

// The ramp of a preset, made on first use. Default's is ColorFor's three stops through this
// general table (it agrees with ColorFor but for values within a few ulps of a threshold);
// cells of the Default scale take ColorFor itself.
const colorRamp& rampOf(Palette palette);

// The colour of a standardised value under a chosen scale. `limit` 0 keeps the scale's own
// stops; a limit L stretches them over -L..L (the middle of the scale at 0), and values
// beyond take the end colours. Default with limit 0 is ColorFor itself.
class cellScale {
 public:
  explicit cellScale(Palette palette = Palette::Default, double limit = 0);

  RGB operator()(double value) const {
    const double mapped = identity_ ? value : middle_ + value * stretch_;
    return ramp_ == nullptr ? ColorFor(mapped) : ramp_->at(mapped);
  }

  bool isDefault() const { return ramp_ == nullptr && identity_; }
  // The values the legend spans, -span..span.
  double span() const { return span_; }

 private:
  const colorRamp* ramp_ = nullptr;  // null: ColorFor
  bool identity_ = true;
  double middle_ = 0, stretch_ = 1, span_ = 4;
};

}  // namespace heatmap
