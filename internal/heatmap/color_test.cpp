/*
 * Checks the 1020 thresholds from colorSteps() first, then the colours ColorFor() derives by
 * counting them. Entry k of run r sits at r * 255 + k, and the tests use that layout to pick
 * thresholds, and the doubles just below them, as inputs.
 */
#include "internal/heatmap/color.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace heatmap {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

TEST(ColorSteps, MatchTheKnownRowsToTwelveDigits) {
  struct Case {
    int entry;
    double runs[4];
  };
  const Case cases[] = {
      {0, {-2.499448337203618, -2.497728999899385, 0.3073587180375592, 0.3053280091054582}},
      {1, {-2.4983383459634902, -2.493216196203859, 0.32207151931007005, 0.3159901207734237}},
      {127, {-1.7851563102852914, -1.2434070104599426, 2.1064161808839095, 1.7204385062199195}},
      {253, {0.26795330485374513, 0.282280902085103, 3.0970407178041577, 3.088389186558496}},
      {254, {0.28929559080934697, 0.2940940029237929, 3.0990128306150964, 3.0960898910089996}},
  };
  const auto& steps = colorSteps();
  for (const Case& c : cases) {
    for (int run = 0; run < 4; ++run) {
      SCOPED_TRACE(testing::Message() << "run " << run << " entry " << c.entry);
      double want = c.runs[run];
      // The tolerance is relative: about 2.5e-12 at -2.4994, but only 3.1e-13 at 0.3073.
      EXPECT_NEAR(steps[run * 255 + c.entry], want, std::abs(want) * 1e-12);
    }
  }
}

TEST(ColorSteps, EveryRunAscendsStrictlyInsideItsSide) {
  const auto& steps = colorSteps();
  for (int run = 0; run < 4; ++run) {
    SCOPED_TRACE(run);
    double lo = run < 2 ? -2.5 : 0.3, hi = run < 2 ? 0.3 : 3.1;
    EXPECT_GT(steps[run * 255], lo);
    EXPECT_LT(steps[run * 255 + 254], hi);
    // The halving search behind ColorFor counts correctly only in an ascending run.
    for (int k = 1; k < 255; ++k) ASSERT_LT(steps[run * 255 + k - 1], steps[run * 255 + k]) << k;
  }
}

TEST(ColorFor, GivesTheKnownColours) {
  struct Case {
    double value;
    RGB want;
  };
  // Outside the ramp the counts saturate: -10 has passed no cold threshold, 10 all 255 on each
  // warm run. 0.305 is below blue's first step (0.30533) and stays white; 0.3054 is past it and
  // loses one level.
  const Case cases[] = {
      {-10, {0, 0, 255}},        {-4, {0, 0, 255}},
      {-2.5, {0, 0, 255}},       {-inf, {0, 0, 255}},
      {-2, {107, 64, 255}},      {-1, {185, 147, 255}},
      {0, {241, 230, 255}},  // zero is light lavender, not white
      {0.2, {250, 247, 255}},    {0.2940940029237929, {255, 255, 255}},
      {0.3, {255, 255, 255}},    {0.305, {255, 255, 255}},
      {0.3054, {255, 255, 254}}, {0.5, {255, 241, 236}},
      {1, {255, 207, 191}},      {2, {255, 136, 104}},
      {3, {255, 34, 14}},        {3.1, {255, 0, 0}},
      {4, {255, 0, 0}},          {10, {255, 0, 0}},
      {inf, {255, 0, 0}},        {std::numeric_limits<double>::quiet_NaN(), {255, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    RGB got = ColorFor(c.value);
    // Without the int casts the uint8_t channels would print as characters.
    EXPECT_EQ(got, c.want) << int(got.R) << " " << int(got.G) << " " << int(got.B);
  }
}

TEST(ColorFor, AValueOnAThresholdTakesTheLevelAbove) {
  const auto& steps = colorSteps();
  for (int k : {0, 100, 254}) {
    SCOPED_TRACE(k);
    // Blue is 255 minus its count: for k = 100 the threshold itself is counted and gives 154, the
    // next double below gives 155.
    double red = steps[k], blue = steps[765 + k];
    EXPECT_EQ(ColorFor(red).R, k + 1);
    EXPECT_EQ(ColorFor(std::nextafter(red, -inf)).R, k);
    EXPECT_EQ(ColorFor(blue).B, 254 - k);
    EXPECT_EQ(ColorFor(std::nextafter(blue, -inf)).B, 255 - k);
  }
}

TEST(ColorFor, IsWhiteExactlyBetweenTheTwoBandEdges) {
  const auto& steps = colorSteps();
  // Red is full before green's last step (0.28930 against 0.29409) and blue falls before green
  // (0.30533 against 0.30736), so these two entries bound pure white.
  double first = steps[254 + 255], last = steps[765];  // green's top, blue's first step
  EXPECT_NE(ColorFor(std::nextafter(first, -inf)), (RGB{255, 255, 255}));
  EXPECT_EQ(ColorFor(first), (RGB{255, 255, 255}));
  EXPECT_EQ(ColorFor(std::nextafter(last, -inf)), (RGB{255, 255, 255}));
  EXPECT_NE(ColorFor(last), (RGB{255, 255, 255}));
}

}  // namespace
}  // namespace heatmap
