/*
 * Checks the circular layout by rebuilding expected positions from the ring's geometry and
 * comparing them with the labels and paths that layoutChart returns. Small helpers make matrices,
 * names and trees by hand, so most cases need no CSV parsing or clustering; the fingerprint cases
 * go through Parse and Layout instead. Two fixtures lay out sample matrices, and further tests
 * cover room for the tree, drawing order, colours and deep trees. Many comparisons are exact, so
 * the expected formulas keep the grouping of operations used in ring, where another grouping could
 * change the last bit.
 */
#include "internal/heatmap/chart.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "demo_csv.h"
#include "internal/heatmap/document.h"
#include "internal/heatmap/metrics.h"

namespace heatmap {
namespace {

// Written out instead of read from ring::unit, so a change to the ring's scale shows up as failing
// positions rather than moving both sides together.
constexpr double unit = 253.3333333333333;
// Compared with the whole of Error::Message, so one changed character in the layout's refusal
// fails the tests that use it.
const std::string tooLong = "行名过长，8 英寸画布没有足够空间绘制聚类树。";

// Builds a matrix whose Values are indexed row first, then column, with value called in that same
// argument order. Columns are named from S1 upwards.
Matrix matrixOf(std::vector<std::string> rows, int columns, double (*value)(int row, int col)) {
  Matrix m;
  m.Rows = std::move(rows);
  for (int c = 0; c < columns; ++c) {
    m.Columns.push_back(std::to_string(c + 1));
    m.Columns.back().insert(0, 1, 'S');
  }
  for (int r = 0; r < static_cast<int>(m.Rows.size()); ++r) {
    m.Values.emplace_back();
    for (int c = 0; c < columns; ++c) m.Values.back().push_back(value(r, c));
  }
  return m;
}

// Numbers start at 1, so row j is named G followed by j + 1: row 0 is G01 and row 35 is G36. Tests
// turn a label back into its row through this offset.
std::vector<std::string> sampleNames(int n) {
  std::vector<std::string> names;
  for (int i = 1; i <= n; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "G%02d", i);
    names.emplace_back(name);
  }
  return names;
}

// A display order equal to the matrix order, so that position j on the ring is also row j of the
// matrix.
std::vector<int64_t> identity(size_t n) {
  std::vector<int64_t> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = static_cast<int64_t>(i);
  return order;
}

// A leaf sits at the middle of its row's sector, hence the half: position 2 gives x = 2.5, in the
// same units that ring::angleAt takes. The group picks the colour of the branch leading to it.
std::unique_ptr<node> leaf(int64_t position, int64_t group) {
  auto n = std::make_unique<node>();
  n->index = position;
  n->group = group;
  n->x = position + 0.5;
  return n;
}

// Takes ownership of both children and places the parent midway between them: leaves at 0.5 and
// 1.5 give a parent at 1. The order of a and b matters, since branches are drawn in child order.
std::unique_ptr<node> merge(std::unique_ptr<node> a, std::unique_ptr<node> b, double height,
                            int64_t group) {
  auto n = std::make_unique<node>();
  n->group = group;
  n->height = height;
  n->x = (a->x + b->x) / 2;
  n->children.push_back(std::move(a));
  n->children.push_back(std::move(b));
  return n;
}

// In points, from the middle of the 576-point page; divide by unit to get a ring radius.
double distanceFromCentre(double x, double y) { return std::hypot(x - 288, y - 288); }

TEST(Polar, PlacesAnglesAroundThePageCentre) {
  Point right = polar(0, 1), up = polar(90, 0.5), left = polar(180, 1);
  // Exact where the sine or cosine is exactly 0 or 1. The cosine of 90 degrees, computed from a
  // rounded pi, leaves a tiny residue, so those coordinates get a tolerance.
  EXPECT_EQ(right.X, 541.3333333333333);
  EXPECT_EQ(right.Y, 288);
  EXPECT_NEAR(up.X, 288, 1e-12);
  EXPECT_EQ(up.Y, 414.6666666666667);
  EXPECT_NEAR(left.X, 288 - unit, 1e-12);
  EXPECT_NEAR(left.Y, 288, 1e-12);
  for (double angle : {0.0, 37.5, 90.0, 271.0}) {
    Point centre = polar(angle, 0);
    EXPECT_EQ(centre.X, 288);
    EXPECT_EQ(centre.Y, 288);
  }
}

TEST(TextAt, MovesAlongTheTextAndDownByHalfACapital) {
  Label label = textAt("To", 10, 0.5, 90, 0, 2);
  Point anchor = polar(90, 0.5);
  EXPECT_EQ(label.Text, "To");
  // T and o are a kerned pair. In a TJ array a positive number pulls the next glyph back by
  // thousandths of the font size, here 120.
  EXPECT_EQ(label.operand, "[(T) 120 (o)] TJ");
  // With no rotation the 2-point offset goes wholly into X, and the baseline drop of 0.359 times
  // size 10 goes wholly into Y.
  EXPECT_EQ(label.Pos.X, anchor.X + 2);
  EXPECT_EQ(label.Pos.Y, anchor.Y - 3.59);
  EXPECT_EQ(label.dx, 10);
  EXPECT_EQ(label.dy, 0);

  Label up = textAt("x", 10, 0, 0, 90, 0);  // writing upwards: "below" is to the right
  EXPECT_NEAR(up.Pos.X, 288 + 3.59, 1e-12);
  EXPECT_NEAR(up.Pos.Y, 288, 1e-12);
  EXPECT_NEAR(up.dy, 10, 1e-12);
}

// The 48 x 8 shape of the built-in sample, with one white cell and no tree.
class SampleShaped : public testing::Test {
 protected:
  static double value(int row, int col) {
    // A white cell produces no path, so this one value leaves the chart a cell short and shows
    // that the cells after it keep their order.
    if (row == 5 && col == 2) return 0.3;  // white
    return ((row * 8 + col) % 7) - 3.0;    // -3..3: never white
  }
  // Members are initialised in the order they are declared, and chart is laid out from matrix,
  // root and order, so it has to stay below them.
  Matrix matrix = matrixOf(sampleNames(48), 8, value);
  node root;  // height 0: no tree
  std::vector<int64_t> order = identity(48);
  Chart chart = *layoutChart(matrix, root, order, Settings{});
  // The radius where the names meet the ring: the full radius less the width of the names at the
  // default 16 points. G01 stands in for the widest of the 48 names.
  double o = 1 - (16 * glyphs("G01").width) / unit;
  // Outer edge of the first track, one ring margin inside the names.
  double r = o - 0.02;

  // Middle angle of row j's sector with the default 30 degree gap. Each sector spans 330 / 48 =
  // 6.875 degrees, so row 0 lies at 356.5625 and row 47 at 33.4375.
  static double mid(int j) { return 360 - (((j + 0.5) / 48) * (360 - 30.0)); }
};

TEST_F(SampleShaped, RowsComeLeftHalfFirstEachInDisplayOrder) {
  std::vector<std::string> want;
  for (bool leftPass : {true, false})
    for (int j = 0; j < 48; ++j)
      if ((90 <= mid(j) && mid(j) < 270) == leftPass) want.push_back(matrix.Rows[j]);
  std::vector<std::string> got;
  for (const Label& label : chart.Rows) got.push_back(label.Text);
  EXPECT_EQ(got, want);
  // Row 13 is the first in the left half: 360 - 13.5 * 6.875 = 267.1875, while row 12 lies at
  // 274.0625. The left pass runs through row 38, and rows 0 to 12 and 39 to 47 follow.
  EXPECT_EQ(want.front(), "G14");  // sanity of the expectation itself
}

TEST_F(SampleShaped, RowNamesMeetTheRingAtTheInnerEdgeOfTheBand) {
  const Label* row0 = nullptr;
  const Label* row35 = nullptr;
  for (const Label& label : chart.Rows) {
    if (label.Text == "G01") row0 = &label;
    if (label.Text == "G36") row35 = &label;
  }
  ASSERT_TRUE(row0 && row35);
  EXPECT_EQ(row0->Rotation, 360 - 0.5 * 330 / 48);
  // Row 35 lies at 115.9375 degrees, in the left half, so its text is turned by a further 180
  // degrees to -64.0625 and does not stand upside down.
  EXPECT_EQ(row35->Rotation, (360 - 35.5 * 330 / 48) - 180);
  EXPECT_EQ(row0->Size, 16);
  EXPECT_EQ(row0->operand, "(G01) Tj");
  for (const Label& label : chart.Rows) {
    SCOPED_TRACE(label.Text);
    // Undo the shift that centres the text on its line; a right-half name starts at radius
    // o, a left-half one, written towards the centre, ends there.
    double x = label.Pos.X - 0.359 * label.dy, y = label.Pos.Y + 0.359 * label.dx;
    // Inverts sampleNames: "G36" gives 35. std::stoi reads base 10 by default, so the leading zero
    // of "G08" does no harm.
    int j = std::stoi(label.Text.substr(1)) - 1;
    bool left = 90 <= mid(j) && mid(j) < 270;
    if (left) {
      // The width is in ems and dx, dy are one em along the writing direction, so their product
      // leads from the start of the name to its end.
      double width = glyphs(label.Text).width;
      x += width * label.dx;
      y += width * label.dy;
    }
    EXPECT_NEAR(distanceFromCentre(x, y), o * unit, 1e-9);
  }
}

TEST_F(SampleShaped, CellsAreSampledArcsInColumnMajorOrderWithoutWhite) {
  // Fatal on purpose: the loop below indexes Paths with a running counter and would read past the
  // end of a shorter list.
  ASSERT_EQ(chart.Paths.size(), 48u * 8 - 1);
  auto trackRadius = [&](double y) { return r - ((y / 8) * 0.35); };
  auto angleAt = [](double x) { return 360 - ((x / 48) * (360 - 30.0)); };
  size_t at = 0;
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 48; ++j) {
      // Skips the white cell without advancing the counter, since the chart holds no placeholder
      // for it.
      if (i == 2 && j == 5) continue;
      SCOPED_TRACE(testing::Message() << "column " << i << " row " << j);
      const Path& cell = chart.Paths[at++];
      EXPECT_TRUE(cell.Closed);
      EXPECT_EQ(cell.Color, ColorFor(value(j, i)));
      // Radial edges take 4 samples and arcs 10; only a column's first cell starts on c3.
      bool first = j == 0;
      ASSERT_EQ(cell.Points.size(), first ? 29u : 28u);
      // The corners go round from the inner start c3 to the outer start c0, along the outer arc to
      // c1, in to c2 and back along the inner arc to c3.
      Point c3 = polar(angleAt(j), trackRadius(i + 1));
      Point c0 = polar(angleAt(j), trackRadius(i));
      Point c1 = polar(angleAt(j + 1), trackRadius(i));
      Point c2 = polar(angleAt(j + 1), trackRadius(i + 1));
      size_t base = first ? 1 : 0;
      const Point corners[] = {c0, c1, c2, c3};
      // Index of the last sample of each edge: 4 radial, 10 on the arc, 4 radial and 10 on the arc
      // add up to 28 points. A column's first cell has one more in front, which shifts each index
      // by 1.
      const size_t ends[] = {base + 3, base + 13, base + 17, base + 27};
      for (int e = 0; e < 4; ++e) {
        EXPECT_EQ(cell.Points[ends[e]].X, corners[e].X) << e;
        EXPECT_EQ(cell.Points[ends[e]].Y, corners[e].Y) << e;
      }
      if (first) {
        EXPECT_EQ(cell.Points[0].X, c3.X);
      }
    }
  }
}

TEST_F(SampleShaped, ColumnNamesRunIntoTheGapAndTreeIsOffForAFlatRoot) {
  ASSERT_EQ(chart.Columns.size(), 8u);
  for (size_t i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    const Label& label = chart.Columns[i];
    EXPECT_EQ(label.Text, matrix.Columns[i]);
    EXPECT_EQ(label.Size, 7);
    EXPECT_EQ(label.Rotation, -60);
    // The rows end at 360 - 330 = 30 degrees, where the gap begins. Writing at -60 is at right
    // angles to that radius and leads clockwise into the gap.
    Label want = textAt(label.Text, 7, r - (((i + 0.5) / 8) * 0.35), 30, -60, 1.4173228346456692);
    EXPECT_EQ(label.Pos.X, want.Pos.X);
    EXPECT_EQ(label.Pos.Y, want.Pos.Y);
  }
  // Tree was asked for by default, but a root of height 0 has nothing to draw, and Settings
  // reports what was drawn.
  EXPECT_EQ(chart.Settings, (Settings{.Tree = false}));
  EXPECT_TRUE(chart.source.empty());
}

TEST(Layout, ColumnLabelsNeverExceedTheTrackThickness) {
  Matrix matrix = matrixOf({"a", "b"}, 20, [](int, int) { return 1.0; });
  node root;
  auto chart =
      layoutChart(matrix, root, identity(2), {.LabelSize = 100, .Tree = false, .Legend = false});
  ASSERT_TRUE(chart);
  ASSERT_EQ(chart->Columns.size(), 20u);
  // All tracks together are 88.67 points deep, so 20 of them leave about 4.43 points each, far
  // less than the 100 requested. Settings still keeps the requested size.
  EXPECT_EQ(chart->Columns[0].Size, 88.66666666666666 / 20);
  EXPECT_EQ(chart->Settings.LabelSize, 100);
}

TEST(Layout, AMidAngleOfNinetyIsLeftAndOfTwoSeventyIsNot) {
  // Two rows and no gap put the mid-angles at exactly 270 and 90.
  Matrix matrix = matrixOf({"top", "low"}, 2, [](int, int) { return 1.0; });
  node root;
  auto chart = layoutChart(matrix, root, identity(2), {.Gap = 0});
  ASSERT_TRUE(chart);
  ASSERT_EQ(chart->Rows.size(), 2u);
  // The left half includes 90 and excludes 270. The second row, at 90, therefore comes first and
  // is turned to 90 - 180 = -90, while the first row keeps 270.
  EXPECT_EQ(chart->Rows[0].Text, "low");
  EXPECT_EQ(chart->Rows[0].Rotation, -90);
  EXPECT_EQ(chart->Rows[1].Text, "top");
  EXPECT_EQ(chart->Rows[1].Rotation, 270);
}

TEST(Layout, FailsWhenTheLongestNameLeavesNoRoomForTheTree) {
  // The room for the tree is demanded whether or not one is drawn, so both settings must refuse
  // the 12-digit name and accept the 11-digit one.
  for (bool tree : {true, false}) {
    Matrix fails = matrixOf({"a", "000000000000"}, 2, [](int, int) { return 1.0; });
    Matrix fits = matrixOf({"a", "00000000000"}, 2, [](int, int) { return 1.0; });
    node root;
    auto refused = layoutChart(fails, root, identity(2), {.Tree = tree});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().Message, tooLong);
    EXPECT_TRUE(layoutChart(fits, root, identity(2), {.Tree = tree}));
  }
}

TEST(Layout, DrawsEveryChildBranchOfANodeBeforeDescending) {
  // Groups pick distinct colours, so the colour sequence shows the drawing order.
  auto a = merge(leaf(0, 4), leaf(1, 5), 1, 2);
  auto b = merge(leaf(2, 6), leaf(3, 7), 0.5, 3);
  auto root = merge(std::move(a), std::move(b), 2, 0);
  Matrix matrix = matrixOf(sampleNames(4), 2, [](int, int) { return 0.3; });  // no cells
  auto chart = layoutChart(matrix, *root, identity(4), Settings{});
  ASSERT_TRUE(chart);
  EXPECT_TRUE(chart->Settings.Tree);
  const RGB want[] = {{223, 83, 107}, {97, 208, 79},  {34, 151, 230},
                      {40, 226, 229}, {205, 11, 188}, {245, 199, 16}};
  // Six branches, each a radial line followed by an arc, which is why the colour index is i / 2.
  // Both children of the root come first, then the two leaves of a, then those of b.
  ASSERT_EQ(chart->Paths.size(), 12u);
  for (size_t i = 0; i < 12; ++i) {
    SCOPED_TRACE(i);
    const Path& path = chart->Paths[i];
    EXPECT_FALSE(path.Closed);
    EXPECT_EQ(path.Color, want[i / 2]);
    if (i % 2 == 0) {
      EXPECT_EQ(path.Points.size(), 2u);  // radial branches are straight
    }
  }

  // Leaf 0's arc runs half a row (41.25 degrees, 0.72 rad) at height 1 to its parent at
  // position 1: 57 whole steps of 2 pi / 500, so 58 samples after its start.
  const double r = (1 - (16 * glyphs("G01").width) / unit) - 0.02, t = (r - 0.35) - 0.02;
  const Path& arc = chart->Paths[5];
  ASSERT_EQ(arc.Points.size(), 59u);
  // Heights are scaled so that the root's height of 2 spans the tree depth of 0.18. Height 1
  // therefore lies 0.09 inside the leaves, at row position 1 of 4.
  Point end = polar(360 - ((1.0 / 4) * 330), t - ((1.0 / 2) * 0.18));
  EXPECT_EQ(arc.Points.back().X, end.X);
  EXPECT_EQ(arc.Points.back().Y, end.Y);

  auto bare = layoutChart(matrix, *root, identity(4), {.Tree = false});
  ASSERT_TRUE(bare);
  EXPECT_TRUE(bare->Paths.empty());
  EXPECT_FALSE(bare->Settings.Tree);
}

TEST(Layout, UngroupedAndGroupOneAndNineBranchesAreBlack) {
  auto root = merge(merge(leaf(0, 1), leaf(1, 9), 1, 0), leaf(2, 8), 2, 0);
  Matrix matrix = matrixOf(sampleNames(3), 2, [](int, int) { return 0.3; });
  auto chart = layoutChart(matrix, *root, identity(3), Settings{});
  ASSERT_TRUE(chart);
  const RGB black{0, 0, 0}, grey{158, 158, 158};
  // In drawing order: the inner node of group 0, leaf 2 of group 8, then leaf 0 of group 1 and
  // leaf 1 of group 9.
  const RGB want[] = {black, grey, black, black};
  ASSERT_EQ(chart->Paths.size(), 8u);
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(chart->Paths[i].Color, want[i / 2]) << i;
}

TEST(Layout, DrawsATwentyThousandDeepTreeWithoutRecursing) {
  const int n = 20001;
  std::vector<std::string> names(n, "g");
  Matrix matrix = matrixOf(names, 2, [](int, int) { return 0.3; });
  auto root = leaf(0, 0);
  // Each round puts the whole tree so far under a new root as its first child, giving a chain
  // 20000 merges deep with a single leaf hanging off each level.
  for (int i = 1; i < n; ++i) root = merge(std::move(root), leaf(i, 0), i, 0);
  auto chart = layoutChart(matrix, *root, identity(n), {.Legend = false});
  ASSERT_TRUE(chart);
  // The n - 1 merges have two branches each and a branch is two paths; the white cells add none.
  EXPECT_EQ(chart->Paths.size(), 4u * (n - 1));
  // Take the chain apart from the top so that no destructor recurses either.
  while (!root->children.empty()) {
    // Moving the first child out leaves a null pointer in its place, so replacing root frees just
    // one node and its single leaf.
    auto next = std::move(root->children[0]);
    root = std::move(next);
  }
}

// ---- row names: size and visibility ----------------------------------------------------

// Every bit of a chart that reaches the page, in order: names, operands, the bits of each
// coordinate, size and rotation, the colours and points of the paths.
uint64_t fingerprint(const Chart& chart) {
  // Each byte is mixed in by xor and then a multiplication that wraps modulo 2^64, so the result
  // depends on the order of the bytes as well as their values.
  uint64_t hash = 14695981039346656037u;
  auto bytes = [&hash](const void* data, size_t size) {
    for (size_t i = 0; i < size; ++i) {
      hash ^= static_cast<const unsigned char*>(data)[i];
      hash *= 1099511628211u;
    }
  };
  // Hashes the stored bits, which is stricter than ==: 0.0 and -0.0 compare equal but give
  // different hashes.
  auto number = [&bytes](double v) { bytes(&v, sizeof v); };
  // Includes the terminating zero, so that "ab" followed by "c" does not hash like "a" followed by
  // "bc".
  auto text = [&bytes](const std::string& s) { bytes(s.c_str(), s.size() + 1); };
  for (const auto* labels : {&chart.Rows, &chart.Columns}) {
    // The count marks where one list ends, so a label moved from Rows to Columns changes the
    // result.
    number(double(labels->size()));
    for (const Label& l : *labels) {
      text(l.Text);
      text(l.operand);
      for (double v : {l.Pos.X, l.Pos.Y, l.Size, l.Rotation, l.dx, l.dy}) number(v);
    }
  }
  for (const Path& p : chart.Paths) {
    bytes(&p.Color, sizeof p.Color);
    bytes(&p.Closed, sizeof p.Closed);
    number(double(p.Points.size()));
    for (const Point& q : p.Points) number(q.X), number(q.Y);
  }
  return hash;
}

// Names of 1 to 11 letters, mixed so that kerned pairs and both halves of the circle occur.
std::string mixedNames(int rows, int columns) {
  static const char* const stems[] = {"To",   "AVATAR",    "Wyoming", "r1",   "Gene_A.",
                                      "LT'y", "Fleetwood", "x",       "P(7)", "Lincoln Co"};
  std::string csv = "id";
  for (int c = 0; c < columns; ++c) csv += ",c" + std::to_string(c);
  csv += '\n';
  for (int r = 0; r < rows; ++r) {
    // The stem repeats every ten rows and the number after it tells the repeats apart: row 0 is
    // To0 and row 10 is To1.
    csv += stems[r % 10] + std::to_string(r / 10);
    for (int c = 0; c < columns; ++c) {
      // std::to_string rounds to six decimals, which keeps tiny differences in std::sin out of the
      // CSV text in nearly every case.
      csv += ',' + std::to_string(std::sin(r * 0.37 + c * c * 0.11) * ((r % 5) + 1));
    }
    csv += '\n';
  }
  return csv;
}

// The charts as laid out before row names had a size of their own; the default settings
// must still give them bit for bit.
TEST(RowNames, DefaultSizeKeepsEveryLabelAndPathBitForBit) {
  struct Case {
    std::string csv;
    Settings settings;
    uint64_t want;
  };
  const Case cases[] = {
      {std::string(demoCSV), Settings{}, 0xc50e896e74aa324au},
      {mixedNames(130, 6), Settings{}, 0x60a76504d7957e41u},
      {mixedNames(130, 6), Settings{.Gap = 0, .LabelSize = 12, .Tree = false, .Legend = false},
       0x6fcebed5f4b8f46eu},
      {mixedNames(7, 3), Settings{.Gap = 90, .LabelSize = 5, .Tree = true, .Legend = true},
       0xcda0958a524b8c3eu},
  };
  // The hash spans parsing, clustering and layout together, so a mismatch can come from any of
  // them and does not tell which label or path moved.
  for (const Case& c : cases) {
    auto document = Parse(c.csv);
    ASSERT_TRUE(document) << document.error().Message;
    auto chart = (*document)->Layout(c.settings);
    ASSERT_TRUE(chart) << chart.error().Message;
    EXPECT_EQ(fingerprint(**chart), c.want);
  }
}

// Looks for an exact match among the sampled points; a point lying on the line between two samples
// does not count.
bool passesThrough(const Path& path, Point p) {
  return std::any_of(path.Points.begin(), path.Points.end(),
                     [p](Point q) { return q.X == p.X && q.Y == p.Y; });
}

// Six names, the widest "Wyoming" (4.127 em), a two-leaf tree and no white cell.
class RowNameBand : public testing::Test {
 protected:
  static double value(int row, int col) { return (row + col) % 2 ? 2.0 : -2.0; }
  Matrix matrix = matrixOf({"AVATAR", "To", "Wyoming", "r1", "x", "G01"}, 3, value);
  // The tree covers two of the six rows, which is enough to show where its leaves are placed.
  std::unique_ptr<node> root = merge(leaf(0, 2), leaf(1, 3), 1, 0);
  std::vector<int64_t> order = identity(6);

  // Sectors of 55 degrees put row 0 at 332.5 and rows 2 to 4 at 222.5, 167.5 and 112.5, so both
  // halves of the circle hold names.
  static double mid(int j) { return 360 - (((j + 0.5) / 6) * (360 - 30.0)); }
};

// The band's inner edge o sets the ring (r = o - 0.02), the tree's leaves (r - 0.35 - 0.02)
// and the column names; the names are written at the chosen size and meet the band's edge.
TEST_F(RowNameBand, TheRingFollowsTheNamesAtTheirSize) {
  struct Case {
    Settings settings;
    double o;
  };
  const Case cases[] = {
      {Settings{}, 1 - (16 * 4.127) / unit},
      {Settings{.RowLabelSize = 8}, 1 - (8 * 4.127) / unit},
      {Settings{.RowLabelSize = 11}, 1 - (11 * 4.127) / unit},
      {Settings{.RowLabelSize = 8, .RowLabels = false}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.settings.RowLabelSize << " pt, shown " << c.settings.RowLabels);
    auto chart = layoutChart(matrix, *root, order, c.settings);
    ASSERT_TRUE(chart) << chart.error().Message;
    // Unlike with a flat root, Tree stays true here because a dendrogram is drawn, so the settings
    // come back unchanged.
    EXPECT_EQ(chart->Settings, c.settings);
    const double size = c.settings.RowLabelSize, r = c.o - 0.02, t = (r - 0.35) - 0.02;

    ASSERT_EQ(chart->Rows.size(), c.settings.RowLabels ? 6u : 0u);
    for (const Label& label : chart->Rows) {
      SCOPED_TRACE(label.Text);
      int j = 0;
      while (matrix.Rows[size_t(j)] != label.Text) ++j;
      const double b = mid(j), width = glyphs(label.Text).width;
      const bool left = 90 <= b && b < 270;
      // A left-half name starts at its far end, one text width outside o, and reads towards the
      // centre; a right-half name starts on o and reads outwards.
      Label want = left ? textAt(label.Text, size, ((width * size) / unit) + c.o, b, b - 180, 0)
                        : textAt(label.Text, size, c.o, b, b, 0);
      EXPECT_EQ(label.Size, size);
      EXPECT_EQ(label.operand, want.operand);
      EXPECT_EQ(label.Pos.X, want.Pos.X);
      EXPECT_EQ(label.Pos.Y, want.Pos.Y);
      EXPECT_EQ(label.dx, want.dx);
      EXPECT_EQ(label.dy, want.dy);
    }

    // The first cell starts on its inner corner at 3 o'clock and its radial edge ends on
    // the outer edge r.
    ASSERT_EQ(chart->Paths.size(), 6u * 3 + 4);
    const Path& cell = chart->Paths[0];
    // The angle is 360 and not 0 because the computed sine of a full turn is not exactly zero, and
    // the comparison below is exact.
    const Point inner = polar(360, r - ((1.0 / 3) * 0.35));
    EXPECT_EQ(cell.Points[0].X, inner.X);
    EXPECT_EQ(cell.Points[0].Y, inner.Y);
    EXPECT_TRUE(passesThrough(cell, polar(360, r)));
    // The tree's first branch rises from leaf 0 at radius t.
    const Point leafPoint = polar(mid(0), t);
    // The 6 * 3 cells fill indices 0 to 17, so path 18 is the tree's first radial branch.
    EXPECT_EQ(chart->Paths[18].Points[0].X, leafPoint.X);
    EXPECT_EQ(chart->Paths[18].Points[0].Y, leafPoint.Y);
    for (size_t i = 0; i < 3; ++i) {
      const Label& column = chart->Columns[i];
      Label want =
          textAt(column.Text, 7, r - (((i + 0.5) / 3) * 0.35), 30, -60, 1.4173228346456692);
      EXPECT_EQ(column.Pos.X, want.Pos.X) << i;
      EXPECT_EQ(column.Pos.Y, want.Pos.Y) << i;
    }
  }
}

TEST(RowNames, HiddenNamesLeaveTheRingAtItsWidestForAnyName) {
  Matrix matrix = matrixOf({std::string(60, 'W'), "b"}, 2, [](int, int) { return 1.0; });
  node root;
  // Even at 4 points the sixty letters take more than the ring can give up, so hiding the names is
  // what makes room.
  auto shown = layoutChart(matrix, root, identity(2), Settings{.RowLabelSize = 4});
  ASSERT_FALSE(shown);
  EXPECT_EQ(shown.error().Message, tooLong);
  auto hidden = layoutChart(matrix, root, identity(2), Settings{.RowLabels = false});
  ASSERT_TRUE(hidden) << hidden.error().Message;
  EXPECT_TRUE(hidden->Rows.empty());
  EXPECT_EQ(hidden->Columns.size(), 2u);
  // With no names the ring's outer edge is the full radius less the margin, 1 - 0.02.
  EXPECT_TRUE(passesThrough(hidden->Paths[0], polar(360, 0.98)));
}

// The layout fails exactly where rowNamesFit says no, and never because of anything else.
TEST(RowNames, FitDecidesTheLayoutsRefusal) {
  // Fixes the number the cases below rest on. The leaves lie at 0.61 - width * size / unit and
  // need 0.2, which allows about 103.9 points of name: 8.95 * 11 = 98.45 fits and 8.95 * 12 =
  // 107.4 does not.
  EXPECT_EQ(glyphs("ENSG00000141510").width, 8.95);
  struct Case {
    std::string name;
    double size;
    bool fits;
  };
  const Case cases[] = {
      {"ENSG00000141510", 16, false},     {"ENSG00000141510", 12, false},
      {"ENSG00000141510", 11, true},      {"ENSG00000141510", 4, true},
      {"000000000000", 16, false},        {"00000000000", 16, true},
      {"Lincoln Continental", 13, false}, {"Lincoln Continental", 12, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " at " << c.size);
    EXPECT_EQ(rowNamesFit(glyphs(c.name).width, c.size), c.fits);
    Matrix matrix = matrixOf({"a", c.name}, 2, [](int, int) { return 1.0; });
    node root;
    auto chart = layoutChart(matrix, root, identity(2), Settings{.RowLabelSize = c.size});
    EXPECT_EQ(chart.has_value(), c.fits);
    if (!chart) {
      EXPECT_EQ(chart.error().Message, tooLong);
    }
  }
  // Sweeps the whole sizes from 4 to 16 points, so the prediction and the layout must change their
  // answer at the same size.
  for (int size = 4; size <= 16; ++size) {
    Matrix matrix = matrixOf({"Cadillac Fleetwood", "x"}, 2, [](int, int) { return 1.0; });
    node root;
    auto chart = layoutChart(matrix, root, identity(2), Settings{.RowLabelSize = double(size)});
    EXPECT_EQ(chart.has_value(), rowNamesFit(widestName(matrix.Rows), size)) << size;
  }
}

}  // namespace
}  // namespace heatmap
