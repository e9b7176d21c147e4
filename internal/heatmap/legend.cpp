// legend.cpp: the legend's fixed drawing.
#include "internal/heatmap/legend.h"

#include <charconv>
#include <string>
#include <utility>

#include "internal/heatmap/metrics.h"

namespace heatmap {
namespace {

// Lower edges of the 97 steps of the bar, in hundredths of a point, from the top.
constexpr int stepEdges[97] = {
    30891, 30834, 30776, 30719, 30661, 30604, 30546, 30488, 30431, 30373, 30316, 30258, 30201,
    30143, 30086, 30028, 29970, 29913, 29855, 29798, 29740, 29683, 29625, 29568, 29510, 29452,
    29395, 29337, 29280, 29222, 29165, 29107, 29050, 28992, 28934, 28877, 28819, 28762, 28704,
    28647, 28589, 28532, 28474, 28417, 28359, 28301, 28244, 28186, 28129, 28071, 28014, 27956,
    27899, 27841, 27783, 27726, 27668, 27611, 27553, 27496, 27438, 27381, 27323, 27265, 27208,
    27150, 27093, 27035, 26978, 26920, 26863, 26805, 26747, 26690, 26632, 26575, 26517, 26460,
    26402, 26345, 26287, 26230, 26172, 26114, 26057, 25999, 25942, 25884, 25827, 25769, 25712,
    25654, 25596, 25539, 25481, 25424, 25366,
};

// The legend of the cell colours `color`, whose bar spans -span..span.
template <typename Color>
legendDrawing build(const Color& color, double span, std::string title, bool swatch) {
  legendDrawing d;
  d.Title = std::move(title);
  d.TextSize = 10;
  d.X = 275.21;
  d.Width = 11.34;
  d.Mark = 2.27;
  d.TitleAt = {d.X, 317.15};
  d.TextX = 289.39;
  d.TextDrop = baselineDrop * d.TextSize;  // centred on the tick as labels are on their line
  d.MarkColor = {255, 255, 255};
  d.TextColor = {0, 0, 0};

  constexpr double capHeight = 1.99, stepHeight = 0.58;
  const double topCap = 309.49, bottomCap = 251.67;
  d.Top = topCap + capHeight;
  // The bar's values are those of the default legend, which spans -4..4, scaled to the span;
  // at 4 the scaling changes no bit.
  auto scaled = [span](double v) { return span * v / 4; };
  d.Bars.push_back({topCap, capHeight, color(scaled(4))});
  for (int i = 0; i < 97; ++i)
    d.Bars.push_back({stepEdges[i] / 100.0, stepHeight, color(scaled(4 - i / 12.0))});
  d.Bars.push_back({bottomCap, capHeight, d.Bars.back().Color});

  // The outer ticks mark where the caps meet the steps.
  const double heights[5] = {topCap, 295.53, 281.58, 267.62, bottomCap + capHeight};
  for (int i = 0; i < 5; ++i) {
    // The shortest decimal that reads back as the value: 4, 1.5, 0.75; a hyphen-minus.
    char text[32];
    const double value = scaled(4 - 2 * i);
    char* end = std::to_chars(text, text + sizeof text, value == 0 ? 0.0 : value).ptr;
    d.Ticks.push_back({std::string(text, size_t(end - text)), heights[i], 2 + 13.96f * i});
    d.TickOperands.push_back(glyphs(d.Ticks.back().Text).operand);
  }
  // A title wider than "Exp" grows both ways about the middle "Exp" has, measured with the
  // Helvetica metrics, so that a long one stays clear of the tree around the legend.
  const glyphRun measured = glyphs(d.Title);
  d.TitleOperand = measured.operand;
  const double extra = (measured.width - glyphs("Exp").width) * d.TextSize;
  if (extra > 0) d.TitleAt.X = d.X - extra / 2;

  d.BandStep = 0.6f;
  for (int i = 0; i < 100; ++i) d.Bands.push_back(color(scaled(4 - i * 8.0 / 99)));
  d.TitleRise = 15.8f;
  d.TextRise = 6.6f;

  if (swatch) {
    // Below the lowest tick's text, as tall as about half the bar's width.
    d.Swatch = true;
    d.SwatchHeight = 7;
    d.SwatchY = bottomCap - 15.17;
    d.SwatchTextY = d.SwatchY + d.SwatchHeight / 2 - d.TextDrop;
    d.SwatchColor = missingColor;
    d.SwatchText = "缺失";
    d.SwatchPDFText = "NA";
  }
  return d;
}

}  // namespace

const legendDrawing& legend() {
  static const legendDrawing drawing = build([](double v) { return ColorFor(v); }, 4, "Exp", false);
  return drawing;
}

bool defaultLegend(const Settings& settings) {
  return settings.Scale == Palette::Default && settings.Limit == 0 && !settings.ShowMissing &&
         legendTitle(settings.LegendTitle.view()) == "Exp";
}

legendDrawing legendFor(const Settings& settings) {
  if (defaultLegend(settings)) return legend();
  const cellScale scale(settings.Scale, settings.Limit);
  return build(scale, scale.span(), legendTitle(settings.LegendTitle.view()), settings.ShowMissing);
}

std::string legendTitle(std::string_view text) {
  std::string title;
  for (const char c : text) {
    if (c >= 32 && c <= 126 && title.size() < 12) title += c;
  }
  const size_t first = title.find_first_not_of(' ');
  if (first == std::string::npos) return "Exp";
  return title.substr(first, title.find_last_not_of(' ') + 1 - first);
}

}  // namespace heatmap
