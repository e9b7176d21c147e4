#include "internal/heatmap/scale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "demo_csv.h"
#include "internal/heatmap/document.h"
#include "internal/heatmap/lab.h"
#include "internal/heatmap/legend.h"

namespace heatmap {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr RGB white{255, 255, 255};

const Palette presets[] = {Palette::Centred, Palette::BlueOrange, Palette::PurpleGreen,
                           Palette::Viridis};

std::string show(RGB c) {
  return "(" + std::to_string(c.R) + ", " + std::to_string(c.G) + ", " + std::to_string(c.B) + ")";
}

// Per preset: its stops, the ends beyond them, and what a centred scale does at 0.
TEST(Preset, StopsAndEndsGiveTheirColours) {
  struct Case {
    Palette palette;
    RGB low, middle, high;  // at -3, 0 and 3
  };
  const Case cases[] = {
      {Palette::Centred, {0, 0, 255}, white, {255, 0, 0}},
      {Palette::BlueOrange, {0x00, 0x72, 0xb2}, white, {0xd5, 0x5e, 0x00}},
      {Palette::PurpleGreen, {0x40, 0x00, 0x4b}, white, {0x00, 0x44, 0x1b}},
      {Palette::Viridis, {0x44, 0x01, 0x54}, {0x26, 0x82, 0x8e}, {0xfd, 0xe7, 0x25}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(paletteName(c.palette)));
    const colorRamp& ramp = rampOf(c.palette);
    EXPECT_EQ(ramp.low(), -3);
    EXPECT_EQ(ramp.high(), 3);
    for (const colorStop& stop : ramp.stops()) {
      EXPECT_EQ(ramp.at(stop.Value), stop.Color) << stop.Value << " " << show(ramp.at(stop.Value));
      EXPECT_EQ(ramp.direct(stop.Value), stop.Color) << stop.Value;
    }
    for (double v : {-3.0, -3.5, -100.0, -inf}) EXPECT_EQ(ramp.at(v), c.low) << v;
    for (double v : {3.0, 3.5, 100.0, inf, std::nan("")}) EXPECT_EQ(ramp.at(v), c.high) << v;
    // Viridis has no middle stop; its fifth of ten stops lies at -1/3.
    EXPECT_EQ(ramp.at(c.palette == Palette::Viridis ? -1.0 / 3 : 0), c.middle);

    // Limits stretch the stops over -L..L; beyond them the end colours hold.
    for (double limit = 1; limit <= 5; limit += 0.5) {
      SCOPED_TRACE(limit);
      const cellScale scale(c.palette, limit);
      EXPECT_EQ(scale.span(), limit);
      EXPECT_EQ(scale(-limit), c.low);
      EXPECT_EQ(scale(limit), c.high);
      EXPECT_EQ(scale(-limit - 0.25), c.low);
      EXPECT_EQ(scale(limit + 7), c.high);
      if (c.palette != Palette::Viridis) {
        EXPECT_EQ(scale(0), white);
      }
      EXPECT_EQ(scale(limit / 3), ramp.at(1)) << "a third of the way up";
    }
    EXPECT_EQ(cellScale(c.palette).span(), 3);
  }
}

// The table rounds exactly as the direct L*a*b* computation does: on both sides of every
// threshold, where a level changes, and all along the ramp.
TEST(Preset, ThresholdTableAgreesWithTheDirectComputationAtEveryLevel) {
  for (Palette palette : {Palette::Default, Palette::Centred, Palette::BlueOrange,
                          Palette::PurpleGreen, Palette::Viridis}) {
    SCOPED_TRACE(std::string(paletteName(palette)));
    const colorRamp& ramp = rampOf(palette);
    const std::vector<double>& thresholds = ramp.thresholds();
    ASSERT_EQ(ramp.colors().size(), thresholds.size() + 1);
    ASSERT_TRUE(std::is_sorted(thresholds.begin(), thresholds.end()));
    int mismatches = 0;
    for (size_t i = 0; i < thresholds.size(); ++i) {
      const double x = thresholds[i];
      const double before = std::nextafter(x, -inf);
      if (ramp.at(x) != ramp.direct(x) || ramp.at(before) != ramp.direct(before)) {
        if (++mismatches <= 5) {
          ADD_FAILURE() << "threshold " << i << " at " << x << ": table " << show(ramp.at(x))
                        << " direct " << show(ramp.direct(x)) << ", just below: table "
                        << show(ramp.at(before)) << " direct " << show(ramp.direct(before));
        }
      }
      // Each threshold is one channel's step of one level.
      const RGB a = ramp.colors()[i], b = ramp.colors()[i + 1];
      EXPECT_EQ(std::abs(a.R - b.R) + std::abs(a.G - b.G) + std::abs(a.B - b.B), 1) << i;
    }
    for (int i = 0; i <= 60000; ++i) {
      const double v = ramp.low() + (ramp.high() - ramp.low()) * i / 60000.0;
      if (ramp.at(v) != ramp.direct(v) && ++mismatches <= 5) {
        ADD_FAILURE() << "at " << v << ": table " << show(ramp.at(v)) << " direct "
                      << show(ramp.direct(v));
      }
    }
    EXPECT_EQ(mismatches, 0);
  }
}

// The general table made from ColorFor's three stops finds ColorFor's own thresholds: the
// same conversion, the same rounding.
TEST(Preset, GeneralTableOfTheDefaultStopsFindsColorForsThresholds) {
  const colorRamp& ramp = rampOf(Palette::Default);
  std::vector<double> fixed(colorSteps().begin(), colorSteps().end());
  std::sort(fixed.begin(), fixed.end());
  ASSERT_EQ(ramp.thresholds().size(), fixed.size());
  for (size_t i = 0; i < fixed.size(); ++i) {
    EXPECT_NEAR(ramp.thresholds()[i], fixed[i], 1e-12) << i;
  }
  for (double v : {-10.0, -2.0, -1.0, 0.0, 0.2, 0.3, 0.5, 1.0, 2.0, 3.0, 10.0}) {
    EXPECT_EQ(ramp.at(v), ColorFor(v)) << v;
  }
}

TEST(Preset, TheDefaultScaleIsColorForAndALimitCentresItsWhite) {
  const cellScale plain;
  EXPECT_TRUE(plain.isDefault());
  for (double v : {-3.0, -1.0, 0.0, 0.3, 1.7, 3.1, std::nan("")}) EXPECT_EQ(plain(v), ColorFor(v));
  const cellScale limited(Palette::Default, 2);
  EXPECT_FALSE(limited.isDefault());
  EXPECT_EQ(limited(0), white);
  EXPECT_EQ(limited(-2), RGB(0, 0, 255));
  EXPECT_EQ(limited(2), RGB(255, 0, 0));
}

// The grey of missing cells stays well apart from every colour a scale can give: more than
// 12 units of L*a*b* distance (a pale preset colour comes nearest).
TEST(Preset, NoScaleComesNearTheMissingGrey) {
  auto distance = [](RGB c) {
    const lab a = toLab(c.R / 255.0, c.G / 255.0, c.B / 255.0);
    const lab b = toLab(missingColor.R / 255.0, missingColor.G / 255.0, missingColor.B / 255.0);
    return std::hypot(a.L - b.L, a.a - b.a, a.b - b.b);
  };
  double nearest = inf;
  for (Palette palette : presets) {
    for (RGB c : rampOf(palette).colors()) nearest = std::min(nearest, distance(c));
  }
  for (const double v : colorSteps()) {
    nearest =
        std::min({nearest, distance(ColorFor(v)), distance(ColorFor(std::nextafter(v, -inf)))});
  }
  EXPECT_GT(nearest, 12);
}

// ---- legend ------------------------------------------------------------------------------

// The legend's bar shows the cells' colours: at every tick, and from end to end.
TEST(Legend, FollowsTheScaleAndItsLimits) {
  for (Palette palette : {Palette::Default, Palette::Centred, Palette::BlueOrange,
                          Palette::PurpleGreen, Palette::Viridis}) {
    for (float limit : {0.0f, 1.0f, 2.5f, 5.0f}) {
      SCOPED_TRACE(std::string(paletteName(palette)) + " " + std::to_string(limit));
      Settings settings;
      settings.Scale = palette;
      settings.Limit = limit;
      const legendDrawing d = legendFor(settings);
      const cellScale scale(palette, limit);
      const double span = palette == Palette::Default && limit == 0 ? 4 : scale.span();
      ASSERT_EQ(d.Ticks.size(), 5u);
      ASSERT_EQ(d.Bars.size(), 99u);
      for (size_t i = 0; i < 5; ++i) {
        const double value = std::stod(d.Ticks[i].Text);
        EXPECT_DOUBLE_EQ(value, span * (2 - double(i)) / 2);
        // Bars 1 to 97 step by 1/12 of a quarter span from the top: bar 1 + 24 i is tick i.
        EXPECT_EQ(d.Bars[1 + 24 * i].Color, scale(value)) << d.Ticks[i].Text;
        EXPECT_EQ(d.TickOperands[i], "(" + d.Ticks[i].Text + ") Tj");
      }
      EXPECT_EQ(d.Bars.front().Color, scale(span));
      EXPECT_EQ(d.Bars.back().Color, scale(-span));
      EXPECT_EQ(d.Bands.front(), scale(span));
      EXPECT_EQ(d.Bands.back(), scale(-span));
      EXPECT_EQ(d.Title, "Exp");
      EXPECT_FALSE(d.Swatch);
    }
  }
  Settings limited;
  limited.Limit = 1.5;
  std::vector<std::string> texts;
  for (const legendTick& t : legendFor(limited).Ticks) texts.push_back(t.Text);
  EXPECT_EQ(texts, (std::vector<std::string>{"1.5", "0.75", "0", "-0.75", "-1.5"}));
}

TEST(Legend, DefaultSettingsGiveTheFixedLegend) {
  const legendDrawing d = legendFor(Settings{});
  EXPECT_TRUE(defaultLegend(Settings{}));
  EXPECT_EQ(d.Title, "Exp");
  EXPECT_EQ(d.TitleOperand, "(Exp) Tj");
  ASSERT_EQ(d.Bars.size(), legend().Bars.size());
  for (size_t i = 0; i < d.Bars.size(); ++i) EXPECT_EQ(d.Bars[i].Color, legend().Bars[i].Color);
  std::vector<std::string> texts;
  for (const legendTick& t : d.Ticks) texts.push_back(t.Text);
  EXPECT_EQ(texts, (std::vector<std::string>{"4", "2", "0", "-2", "-4"}));
  Settings typed;
  typed.LegendTitle = "  Exp ";
  EXPECT_TRUE(defaultLegend(typed)) << "the title the default legend has, typed";
}

TEST(Legend, TitleKeepsTwelvePrintableCharactersAndFallsBackToExp) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"", "Exp"},
      {"   ", "Exp"},
      {"z-score", "z-score"},
      {" log2 (FC) ", "log2 (FC)"},
      {"abcdefghijklmnop", "abcdefghijkl"},
      {"a\tb\x7f\xc3\xa9", "ab"},
  };
  for (const Case& c : cases) EXPECT_EQ(legendTitle(c.in), c.out) << c.in;
  Settings s;
  s.LegendTitle = "To (a)\\";
  const legendDrawing d = legendFor(s);
  EXPECT_EQ(d.Title, "To (a)\\");
  EXPECT_EQ(d.TitleOperand, "[(T) 120 (o \\(a\\)\\\\)] TJ") << "kerned and escaped as labels are";
  // Wider than "Exp" (1.723 em), it is centred where "Exp" is: To (a)\ measures 2.825 em.
  EXPECT_NEAR(d.TitleAt.X, 275.21 - (2.825 - 1.723) * 10 / 2, 1e-9);
  EXPECT_EQ(legendFor(Settings{}).TitleAt.X, 275.21);
  s.LegendTitle = "z";
  EXPECT_EQ(legendFor(s).TitleAt.X, 275.21) << "narrower: at the bar's left edge, as Exp";
}

TEST(Legend, ShowsTheMissingSwatchWhenMissingCellsAre) {
  Settings s;
  s.ShowMissing = true;
  const legendDrawing d = legendFor(s);
  EXPECT_TRUE(d.Swatch);
  EXPECT_EQ(d.SwatchColor, missingColor);
  EXPECT_EQ(d.SwatchText, "缺失");
  EXPECT_EQ(d.SwatchPDFText, "NA");
  EXPECT_LT(d.SwatchY + d.SwatchHeight, d.Ticks.back().Y - d.TextDrop - 2)
      << "below the lowest tick's text";
  for (size_t i = 0; i < d.Bars.size(); ++i) EXPECT_EQ(d.Bars[i].Color, legend().Bars[i].Color);
}

// ---- layout ------------------------------------------------------------------------------

std::shared_ptr<const Document> parsed(const std::string& csv) {
  auto document = Parse(csv);
  EXPECT_TRUE(document.has_value()) << document.error().Message;
  return *document;
}

size_t cellCount(const Chart& chart) {
  return size_t(std::count_if(chart.Paths.begin(), chart.Paths.end(),
                              [](const Path& p) { return p.Closed; }));
}

// Every cell of the sample takes the colour of its value under each scale, and a white one is
// left out under each.
TEST(Layout, CellsTakeTheChosenScale) {
  auto document = parsed(std::string(demoCSV));
  const Matrix& m = *document->matrix;
  for (Palette palette : presets) {
    for (float limit : {0.0f, 2.0f}) {
      SCOPED_TRACE(std::string(paletteName(palette)) + " " + std::to_string(limit));
      Settings s;
      s.Scale = palette;
      s.Limit = limit;
      s.Tree = false;
      auto chart = document->Layout(s);
      ASSERT_TRUE(chart.has_value());
      const cellScale scale(palette, limit);
      std::vector<RGB> want;
      for (size_t i = 0; i < m.Columns.size(); ++i) {
        for (int64_t row : document->order) {
          const RGB c = scale(m.Values[size_t(row)][i]);
          if (c != white) want.push_back(c);
        }
      }
      ASSERT_EQ((*chart)->Paths.size(), want.size());
      for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ((*chart)->Paths[i].Color, want[i]) << i;
    }
  }
}

// Exact zeros (a constant row, a missing value as the mean) stay unpainted under a centred
// scale, as white cells do under the default one; shown as missing, they are grey.
TEST(Layout, ZerosAreWhiteOnACentredScaleAndMissingCellsGreyWhenShown) {
  auto document = parsed("id,a,b,c\nr1,1,2,3\nr2,5,5,5\nr3,NA,1,4\nr4,3,1,2\n");
  EXPECT_TRUE(document->matrix->isMissing(2, 0));
  EXPECT_FALSE(document->matrix->isMissing(2, 1));
  EXPECT_FALSE(document->matrix->isMissing(1, 0));
  Settings s;
  s.Scale = Palette::Centred;
  s.Tree = false;
  auto chart = document->Layout(s);
  ASSERT_TRUE(chart.has_value());
  // r1 and r4 have a zero each (their middle values); r2 three, r3's NA is its mean 2.5 => 0.
  EXPECT_EQ(cellCount(**chart), 12u - 1 - 3 - 1 - 1);
  s.ShowMissing = true;
  chart = document->Layout(s);
  ASSERT_TRUE(chart.has_value());
  EXPECT_EQ(cellCount(**chart), 12u - 1 - 3 - 1);
  EXPECT_EQ(std::count_if((*chart)->Paths.begin(), (*chart)->Paths.end(),
                          [](const Path& p) { return p.Color == missingColor; }),
            1);
}

}  // namespace
}  // namespace heatmap
