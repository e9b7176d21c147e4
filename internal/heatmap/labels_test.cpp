// Chosen row names: apart from each other and the ring, in order, on the page, joined to
// their rows; and what they change in the chart and its PDF.
#include "internal/heatmap/labels.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "internal/heatmap/metrics.h"
#include "internal/heatmap/svg.h"

namespace heatmap {
namespace {

const std::string tooLong = "行名过长，8 英寸画布没有足够空间绘制聚类树。";

Matrix named(size_t rows, size_t columns) {
  Matrix m;
  for (size_t r = 0; r < rows; ++r) {
    char name[32];
    std::snprintf(name, sizeof name, "GENE%05zu", r);
    m.Rows.emplace_back(name);
    m.Values.emplace_back();
    for (size_t c = 0; c < columns; ++c)
      m.Values.back().push_back(double((r * 7 + c * 3) % 11) - 5);
  }
  for (size_t c = 0; c < columns; ++c) m.Columns.push_back("S" + std::to_string(c + 1));
  return m;
}

std::vector<int64_t> identity(size_t n) {
  std::vector<int64_t> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = int64_t(i);
  return order;
}

// The four corners of a name's box: from its baseline origin along the writing direction for
// its width, and across it from the descenders to the capitals' tops.
std::array<Point, 4> boxOf(const Label& l) {
  const double turn = l.Rotation * std::numbers::pi / 180, c = std::cos(turn), s = std::sin(turn);
  const double length = glyphs(l.Text).width * l.Size;
  std::array<Point, 4> corners;
  int k = 0;
  for (double along : {0.0, length}) {
    for (double across : {-0.21 * l.Size, 0.72 * l.Size}) {
      corners[size_t(k++)] = {l.Pos.X + along * c - across * s, l.Pos.Y + along * s + across * c};
    }
  }
  std::swap(corners[2], corners[3]);  // in order round the box
  return corners;
}

// Separating axes: two convex quadrilaterals overlap unless an edge's normal parts them.
bool overlap(const std::array<Point, 4>& a, const std::array<Point, 4>& b) {
  for (const auto* shape : {&a, &b}) {
    for (size_t e = 0; e < 4; ++e) {
      const Point p = (*shape)[e], q = (*shape)[(e + 1) % 4];
      const double nx = q.Y - p.Y, ny = p.X - q.X;
      double aLow = INFINITY, aHigh = -INFINITY, bLow = INFINITY, bHigh = -INFINITY;
      for (const Point& v : a) {
        aLow = std::min(aLow, v.X * nx + v.Y * ny);
        aHigh = std::max(aHigh, v.X * nx + v.Y * ny);
      }
      for (const Point& v : b) {
        bLow = std::min(bLow, v.X * nx + v.Y * ny);
        bHigh = std::max(bHigh, v.X * nx + v.Y * ny);
      }
      if (aHigh < bLow || bHigh < aLow) return false;
    }
  }
  return true;
}

double clockwise(Point page) { return 360 - ring::angleOf(page); }

TEST(SpreadAlong, MovesNamesAsLittleAsTheirSeparationAndBoundsAllow) {
  struct tcase {
    std::vector<double> wanted;
    double separation, low, high;
    std::vector<double> placed;
  } cases[] = {
      {{10, 30, 50}, 5, 0, 100, {10, 30, 50}},                   // apart already: left alone
      {{10, 10, 10}, 2, 0, 100, {8, 10, 12}},                    // a pile: spread about it
      {{0, 0, 1}, 2, 0, 100, {0, 2, 4}},                         // against the low end
      {{99, 100, 100}, 2, 0, 100, {96, 98, 100}},                // against the high end
      {{5, 6, 40, 41}, 4, 0, 100, {3.5, 7.5, 38.5, 42.5}},       // two piles, each its own
      {{50, 50, 50, 50, 50}, 30, 0, 100, {0, 25, 50, 75, 100}},  // too many: evenly over all
  };
  for (const tcase& c : cases) {
    const std::vector<double> placed = spreadAlong(c.wanted, c.separation, c.low, c.high);
    ASSERT_EQ(placed.size(), c.placed.size());
    for (size_t i = 0; i < placed.size(); ++i) EXPECT_NEAR(placed[i], c.placed[i], 1e-9) << i;
  }
}

// Five names in one sector, fifty over a ring of 2,000 and 500 over 20,000, and names on
// both sides of a closed ring: never over each other or the ring, in ring order, on the
// page, each leader from its own sector's outer edge to its own name.
TEST(ChosenNames, StandApartInOrderOnThePageJoinedToTheirRows) {
  struct tcase {
    size_t rows, chosen;
    bool adjacent;
    double gap;
  } cases[] = {{2000, 5, true, 30},
               {2000, 50, false, 30},
               {20000, 500, false, 30},
               {200, 40, false, 0},
               {48, 48, true, 90}};
  for (const tcase& c : cases) {
    SCOPED_TRACE(std::to_string(c.chosen) + " of " + std::to_string(c.rows));
    const Matrix m = named(c.rows, 8);
    std::vector<int64_t> order = identity(c.rows);
    std::mt19937 shuffle(11);
    std::shuffle(order.begin(), order.end(), shuffle);
    std::vector<int64_t> positions;
    if (c.adjacent) {
      for (size_t k = 0; k < c.chosen; ++k)
        positions.push_back(int64_t(k + (c.rows - c.chosen) / 2));
    } else {
      std::vector<int64_t> all = identity(c.rows);
      std::shuffle(all.begin(), all.end(), shuffle);
      positions.assign(all.begin(), all.begin() + int64_t(c.chosen));
      if (c.gap == 0) positions.insert(positions.end(), {0, 1, int64_t(c.rows) - 1});
      std::sort(positions.begin(), positions.end());
      positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    }
    std::vector<double> widths;
    for (int64_t j : positions) widths.push_back(glyphs(m.Rows[size_t(order[size_t(j)])]).width);
    const chosenLayout laid = placeChosen(m, order, positions, widths, 16, c.gap, false);
    const ring& r = laid.Ring;
    ASSERT_TRUE(r.fits());
    ASSERT_EQ(laid.Labels.size(), positions.size());
    ASSERT_EQ(laid.Leaders.size(), positions.size());

    std::map<std::string, const Label*> byName;
    std::vector<std::array<Point, 4>> boxes;
    for (const Label& l : laid.Labels) {
      byName[l.Text] = &l;
      boxes.push_back(boxOf(l));
      EXPECT_LE(l.Size, 16);
      for (const Point& corner : boxes.back()) {
        EXPECT_GT(ring::radiusOf(corner), r.outer + leaderRoom) << l.Text;
        EXPECT_TRUE(corner.X >= 0 && corner.X <= pageSide && corner.Y >= 0 && corner.Y <= pageSide)
            << l.Text;
      }
    }
    for (size_t a = 0; a < boxes.size(); ++a) {
      for (size_t b = a + 1; b < boxes.size(); ++b) {
        ASSERT_FALSE(overlap(boxes[a], boxes[b]))
            << laid.Labels[a].Text << " and " << laid.Labels[b].Text;
      }
    }
    double previous = -1;
    for (size_t i = 0; i < positions.size(); ++i) {
      const Label& l = *byName.at(m.Rows[size_t(order[size_t(positions[i])])]);
      // The middle of the name's line, half its width out.
      const double turn = l.Rotation * std::numbers::pi / 180,
                   half = glyphs(l.Text).width * l.Size / 2;
      const double up = baselineDrop * l.Size;
      const Point middle{l.Pos.X + half * std::cos(turn) - up * std::sin(turn),
                         l.Pos.Y + half * std::sin(turn) + up * std::cos(turn)};
      const double along = clockwise(middle);
      EXPECT_GT(along, previous) << l.Text;
      EXPECT_LT(along, 360 - c.gap + 1e-9);
      previous = along;

      const Path& leader = laid.Leaders[i];
      EXPECT_FALSE(leader.Closed);
      const Point start = polar(r.angleAt(double(positions[i]) + 0.5), r.outer);
      EXPECT_EQ(leader.Points.front().X, start.X);
      EXPECT_EQ(leader.Points.front().Y, start.Y);
      // It ends just inside its name, on the name's own line.
      const Point end = leader.Points.back();
      EXPECT_LT(ring::radiusOf(end), r.names);
      EXPECT_GT(ring::radiusOf(end), r.names - 0.01);
      const double line = std::fmod(l.Rotation + 720, 180.0);
      EXPECT_NEAR(std::fmod(ring::angleOf(end), 180.0), line, 1e-6) << l.Text;
    }
  }
}

TEST(ChosenNames, StayAtTheirRowsAnglesWhenTheyFitAndFlipOnTheLeft) {
  const Matrix m = named(48, 8);
  const std::vector<int64_t> order = identity(48);
  const std::vector<int64_t> positions = {0, 12, 35, 47};
  std::vector<double> widths(positions.size(), glyphs("GENE00000").width);
  const chosenLayout laid = placeChosen(m, order, positions, widths, 16, 30, false);
  ASSERT_EQ(laid.Labels.size(), 4u);
  // Position 35 lies on the left half and comes first, turned over.
  EXPECT_EQ(laid.Labels[0].Text, "GENE00035");
  EXPECT_EQ(laid.Labels[0].Rotation, laid.Ring.angleAt(35.5) - 180);
  for (size_t i = 1; i < 4; ++i) {
    const int64_t j = std::stoll(laid.Labels[i].Text.substr(4));
    EXPECT_EQ(laid.Labels[i].Rotation, laid.Ring.angleAt(double(j) + 0.5)) << j;
    EXPECT_EQ(laid.Labels[i].Size, 16);
  }
}

// Only the chosen names count for the length rule: a file with one name too long for any
// ring lays out while that name is not chosen, and is refused with the usual message, and
// the largest size that fits, once it is.
TEST(ChosenNames, OnlyTheChosenNamesMustFit) {
  Matrix m = named(40, 4);
  m.Rows[7] = std::string(14, '0');
  const node root;
  Settings all;
  auto refused = layoutChart(m, root, identity(40), all);
  ASSERT_FALSE(refused.has_value());
  Settings chosen{.ChosenOnly = true, .Chosen = {1, 2, 30}};
  auto laid = layoutChart(m, root, identity(40), chosen);
  ASSERT_TRUE(laid.has_value()) << laid.error().Message;
  EXPECT_EQ(laid->Rows.size(), 3u);
  // The ring grows into the room the other names leave.
  EXPECT_GT(laid->Ring.outer, ring::around(16, glyphs("GENE00001").width, 30, 40, 4).outer - 0.1);
  chosen.Chosen.push_back(7);
  auto long_ = layoutChart(m, root, identity(40), chosen);
  ASSERT_FALSE(long_.has_value());
  EXPECT_EQ(long_.error().Message, tooLong);
  EXPECT_EQ(long_.error().Kind, ErrorKind::RowNamesTooLong);
  const int fitting = long_.error().FittingRowLabelSize;
  ASSERT_GT(fitting, 0);
  EXPECT_TRUE(chosenRing(fitting, glyphs(m.Rows[7]).width, 0, 0, 0).fits());
  EXPECT_FALSE(chosenRing(fitting + 1, glyphs(m.Rows[7]).width, 0, 0, 0).fits());
  chosen.RowLabelSize = fitting;
  EXPECT_TRUE(layoutChart(m, root, identity(40), chosen).has_value());
}

TEST(ChosenNames, ChangeThePageOnlyWhenShownOrHighlighted) {
  const Matrix m = named(60, 4);
  const node root;
  const std::vector<int64_t> order = identity(60);
  const std::string plain = layoutChart(m, root, order, Settings{})->content();
  // Chosen rows alone, with every name shown and nothing highlighted, change no byte.
  EXPECT_EQ(layoutChart(m, root, order, Settings{.Chosen = {3, 4, 40}})->content(), plain);

  const std::string accent = "0.384 0.267 0.910 scn";
  auto marked = layoutChart(m, root, order, Settings{.Chosen = {3, 4, 40}, .Highlight = true});
  ASSERT_TRUE(marked.has_value());
  EXPECT_EQ(marked->Rows.size(), 60u);
  EXPECT_EQ(marked->Marks.size(), 2u);  // rows 3 and 4 share one band
  EXPECT_TRUE(marked->Leaders.empty());
  size_t coloured = 0;
  for (const Label& l : marked->Rows) coloured += l.Color == accentColor;
  EXPECT_EQ(coloured, 3u);
  EXPECT_NE(marked->content().find(accent), std::string::npos);

  auto only = layoutChart(m, root, order, Settings{.ChosenOnly = true, .Chosen = {3, 4, 40}});
  ASSERT_TRUE(only.has_value());
  const std::string page = only->content();
  EXPECT_EQ(only->Leaders.size(), 3u);
  EXPECT_TRUE(only->Marks.empty());
  EXPECT_NE(page.find("0.50 w\n"), std::string::npos);
  EXPECT_NE(page.find("0.502 0.502 0.502 SCN"), std::string::npos);
  EXPECT_EQ(page.find(accent), std::string::npos);
  // Out-of-range rows are no rows; hidden names hide chosen ones too.
  EXPECT_EQ(
      layoutChart(m, root, order, Settings{.ChosenOnly = true, .Chosen = {-1, 60, 5}})->Rows.size(),
      1u);
  EXPECT_TRUE(
      layoutChart(m, root, order, Settings{.RowLabels = false, .ChosenOnly = true, .Chosen = {5}})
          ->Rows.empty());
}

std::string svgOf(const Chart& chart) {
  const auto parts = svgParts(chart);
  if (!parts) return "refused: " + parts.error().Message;
  std::string all;
  for (const std::string& part : *parts) all += part;
  return all;
}

// The SVG carries the leaders and the highlights as the PDF does, and nothing new without them.
TEST(ChosenNames, TheSvgCarriesLeadersAndHighlights) {
  const Matrix m = named(60, 4);
  const node root;
  const std::vector<int64_t> order = identity(60);
  const std::string plain = svgOf(*layoutChart(m, root, order, Settings{}));
  EXPECT_EQ(svgOf(*layoutChart(m, root, order, Settings{.Chosen = {3}})), plain);
  EXPECT_EQ(plain.find("leaders"), std::string::npos);
  const std::string only = svgOf(*layoutChart(
      m, root, order, Settings{.ChosenOnly = true, .Chosen = {3, 9}, .Highlight = true}));
  EXPECT_NE(only.find("<g id=\"leaders\" stroke-width=\"0.5\""), std::string::npos);
  EXPECT_NE(only.find("<g fill=\"#6244e8\"><text"), std::string::npos);
  EXPECT_NE(only.find("stroke=\"#808080\""), std::string::npos);
}

}  // namespace
}  // namespace heatmap
