// readout_test.cpp: hit-testing the ring against the layout's own geometry.
#include "internal/desktop/readout.h"

#include <gtest/gtest.h>

#include "demo_csv.h"
#include "internal/desktop/geometry.h"
#include "internal/desktop/preview.h"
#include "internal/heatmap/color.h"
#include "internal/heatmap/metrics.h"
#include "internal/heatmap/table.h"
#include "tests/decimal_comma.h"

namespace desktop {
namespace {

struct laidOut {
  std::shared_ptr<const heatmap::Document> doc;
  std::shared_ptr<const heatmap::Chart> chart;
};

laidOut sample(heatmap::Settings settings = {}) {
  auto doc = heatmap::Parse(demoCSV);
  EXPECT_TRUE(doc.has_value());
  auto chart = (*doc)->Layout(settings);
  EXPECT_TRUE(chart.has_value());
  return {*doc, *chart};
}

// The area centroid of a closed path: inside a cell whose sector is narrow.
heatmap::Point centroid(const heatmap::Path& path) {
  double area = 0, x = 0, y = 0;
  const auto& p = path.Points;
  for (size_t i = 0; i < p.size(); ++i) {
    const heatmap::Point a = p[i], b = p[(i + 1) % p.size()];
    const double cross = a.X * b.Y - b.X * a.Y;
    area += cross;
    x += (a.X + b.X) * cross;
    y += (a.Y + b.Y) * cross;
  }
  return {x / (3 * area), y / (3 * area)};
}

// A drawn cell: its path and the matrix row and column it shows.
struct drawnCell {
  const heatmap::Path* path;
  int64_t row, column;
};

// The chart's cells come column by column in display order, white ones left out.
std::vector<drawnCell> cellsOf(const heatmap::Document& doc, const heatmap::Chart& chart) {
  std::vector<drawnCell> cells;
  const heatmap::Matrix& m = *doc.matrix;
  size_t next = 0;
  for (size_t i = 0; i < m.Columns.size(); ++i) {
    for (int64_t row : doc.order) {
      if (heatmap::ColorFor(m.Values[size_t(row)][i]) == heatmap::RGB{255, 255, 255}) continue;
      const heatmap::Path& path = chart.Paths.at(next++);
      EXPECT_TRUE(path.Closed);
      cells.push_back({&path, row, int64_t(i)});
    }
  }
  return cells;
}

// 2,000 rows of five columns with spread values.
std::string wideCSV() {
  std::string csv = "gene,a,b,c,d,e\n";
  unsigned state = 11;
  for (int r = 0; r < 2000; ++r) {
    csv += "g" + std::to_string(r);
    for (int c = 0; c < 5; ++c) {
      state = state * 1103515245u + 12345u;
      csv += "," + std::to_string(int(state >> 16) % 2000 - 1000);
    }
    csv += '\n';
  }
  return csv;
}

// What the preview shows, as the user meets it: zoomed and panned.
struct view {
  int percent;
  float dx, dy;
};

// The centroid of every `step`-th drawn cell, taken to the preview's pixels at each zoom and
// pan and back, names that cell's row and column; so do points near its outline.
void expectCellsUnderTheirCentroids(const laidOut& s, size_t step) {
  const ringIndex index(s.doc, *s.chart);
  const std::vector<drawnCell> cells = cellsOf(*s.doc, *s.chart);
  ASSERT_FALSE(cells.empty());
  const std::vector<int64_t> groups = heatmap::leafGroups(*s.doc->root, s.doc->order.size());
  for (const view& v : {view{100, 0, 0}, view{200, 0, 0}, view{400, 0, 0}, view{200, 150, -90},
                        view{400, -600, 420}}) {
    SCOPED_TRACE(v.percent);
    viewport port;
    port.percent = v.percent;
    port.dx = v.dx;
    port.dy = v.dy;
    const QRectF page = port.pageSquare(QRectF(0, 0, 900, 700));
    ASSERT_GT(page.width(), 0);
    const double scale = page.width() / heatmap::pageSide;
    auto under = [&](heatmap::Point point) {
      const QPointF pixel(page.x() + point.X * scale,
                          page.y() + (heatmap::pageSide - point.Y) * scale);
      return index.at(screenToPage(page, pixel));
    };
    for (size_t c = 0; c < cells.size(); c += step) {
      const drawnCell& cell = cells[c];
      const heatmap::Point middle = centroid(*cell.path);
      const hit h = under(middle);
      ASSERT_EQ(h.what, hit::cell) << "cell " << c;
      EXPECT_EQ(h.row, cell.row) << "cell " << c;
      EXPECT_EQ(h.column, cell.column) << "cell " << c;
      EXPECT_EQ(h.value, s.doc->matrix->Values[size_t(cell.row)][size_t(cell.column)]);
      EXPECT_EQ(h.group, s.chart->Settings.Tree ? groups[size_t(cell.row)] : 0);
      // Most of the way out to the outline is still the same cell, so that a read-out
      // that has the ring a fifth of a cell off is caught.
      for (const heatmap::Point& p : cell.path->Points) {
        const hit near =
            under({middle.X + 0.8 * (p.X - middle.X), middle.Y + 0.8 * (p.Y - middle.Y)});
        ASSERT_EQ(near.what, hit::cell) << "cell " << c;
        ASSERT_EQ(near.row, cell.row) << "cell " << c;
        ASSERT_EQ(near.column, cell.column) << "cell " << c;
      }
    }
  }
}

TEST(Readout, NamesTheCellDrawnUnderThePointer) {
  for (heatmap::Settings settings : {heatmap::Settings{}, heatmap::Settings{.Gap = 0},
                                     heatmap::Settings{.Gap = 90, .Tree = false}}) {
    SCOPED_TRACE(settings.Gap);
    expectCellsUnderTheirCentroids(sample(settings), 1);
  }
}

TEST(Readout, NamesTheCellDrawnUnderThePointerInALargeChart) {
  auto doc = heatmap::Parse(wideCSV());
  ASSERT_TRUE(doc.has_value()) << doc.error().Message;
  auto chart = (*doc)->Layout({});
  ASSERT_TRUE(chart.has_value()) << chart.error().Message;
  expectCellsUnderTheirCentroids({*doc, *chart}, 97);
}

TEST(Readout, NamesRowsAndLeavesTheRestEmpty) {
  const laidOut s = sample();
  const ringIndex index(s.doc, *s.chart);
  const heatmap::ring& ring = s.chart->Ring;
  const double r = ring.outer;
  const double firstRow = ring.angleAt(0.5);

  const hit name = index.at(heatmap::polar(firstRow, ring.names + 0.01));
  EXPECT_EQ(name.what, hit::label);
  EXPECT_EQ(name.row, s.doc->order[0]);

  for (heatmap::Point p : {heatmap::polar(15, r - 0.1),     // the open sector
                           heatmap::polar(firstRow, 0.2),   // the tree in the centre
                           heatmap::Point{288, 288},        // the centre itself
                           heatmap::polar(firstRow, 1.01),  // beyond the names
                           heatmap::Point{5, 5}}) {         // a page corner
    EXPECT_EQ(index.at(p).what, hit::nothing);
  }
  EXPECT_EQ(index.describe(hit{}), "");
}

TEST(Readout, DescribesCellsAndGroups) {
  const laidOut s = sample();
  const ringIndex index(s.doc, *s.chart);
  hit h{.what = hit::cell, .row = 0, .column = 2, .value = -1.23456, .group = 4};
  EXPECT_EQ(index.describe(h), "G01  ·  S3\n标准化值 -1.235\n第 4 组");
  h = {.what = hit::label, .row = 47, .group = 0};
  EXPECT_EQ(index.describe(h), "G48\n未分组");
}

// A missing cell drawn grey reads as missing, not as the mean it counts as; under the default
// it reads as its value, as before.
TEST(Readout, MissingCellsReadAsMissingWhenShown) {
  auto doc = heatmap::Parse("id,a,b,c\nr1,1,NA,3\nr2,2,3,1\nr3,3,1,2\n");
  ASSERT_TRUE(doc.has_value());
  heatmap::Settings shown;
  shown.ShowMissing = true;
  const hit h{.what = hit::cell, .row = 0, .column = 1, .value = 0, .group = 1};
  for (const bool missing : {false, true}) {
    auto chart = (*doc)->Layout(missing ? shown : heatmap::Settings{});
    ASSERT_TRUE(chart.has_value());
    const ringIndex index(*doc, **chart);
    EXPECT_EQ(index.describe(h),
              missing ? "r1  ·  b\n缺失\n第 1 组" : "r1  ·  b\n标准化值 0.000\n第 1 组");
    EXPECT_EQ(
        index.describe(hit{.what = hit::cell, .row = 0, .column = 0, .value = -1, .group = 1}),
        "r1  ·  a\n标准化值 -1.000\n第 1 组");
  }
}

// Qt hands the process the user's locale; the read-out keeps its decimal point under it.
TEST(Readout, ValueKeepsItsPointUnderADecimalCommaLocale) {
  const laidOut s = sample();
  const ringIndex index(s.doc, *s.chart);
  const decimalComma german;
  if (!decimalComma::active()) GTEST_SKIP() << decimalComma::missing;
  for (const auto& [value, text] : {std::pair{-1.23456, "-1.235"}, std::pair{0.5, "0.500"},
                                    std::pair{12.0, "12.000"}, std::pair{-0.0001, "-0.000"}}) {
    const hit h{.what = hit::cell, .row = 0, .column = 0, .value = value, .group = 1};
    EXPECT_EQ(index.describe(h).toStdString(),
              std::string("G01  ·  S1\n标准化值 ") + text + "\n第 1 组");
  }
}

TEST(Readout, NoGroupWhenTheTreeIsHidden) {
  const laidOut s = sample({.Tree = false});
  const ringIndex index(s.doc, *s.chart);
  const heatmap::ring& ring = s.chart->Ring;
  const hit h = index.at(heatmap::polar(ring.angleAt(0.5), ring.outer - 0.01));
  EXPECT_EQ(h.what, hit::cell);
  EXPECT_EQ(h.group, 0);
}

// The name band is as deep as the names at their size, and holds nothing when they are
// hidden; the ring moves out with it.
TEST(Readout, RowNameBandFollowsTheNamesSize) {
  for (const heatmap::Settings& settings :
       {heatmap::Settings{}, heatmap::Settings{.RowLabelSize = 6},
        heatmap::Settings{.RowLabelSize = 6, .RowLabels = false}}) {
    SCOPED_TRACE(testing::Message()
                 << settings.RowLabelSize << " pt, shown " << settings.RowLabels);
    const laidOut s = sample(settings);
    const ringIndex index(s.doc, *s.chart);
    const double size = settings.RowLabels ? settings.RowLabelSize : 0;
    double widest = 0;
    for (const auto& name : s.doc->matrix->Rows)
      widest = std::max(widest, heatmap::glyphs(name).width);
    const double o = 1 - size * widest / 253.3333333333333, r = o - 0.02;
    const auto& order = s.doc->order;
    for (size_t j = 0; j < order.size(); j += 5) {
      const double angle = 360 - (double(j) + 0.5) / 48 * 330;
      const std::string& name = s.doc->matrix->Rows[size_t(order[j])];
      const double length = size * heatmap::glyphs(name).width / 253.3333333333333;
      const hit along = index.at(heatmap::polar(angle, o + length / 2));
      EXPECT_EQ(along.what, settings.RowLabels ? hit::label : hit::nothing) << name;
      if (settings.RowLabels) {
        EXPECT_EQ(along.row, order[j]);
      }
      EXPECT_EQ(index.at(heatmap::polar(angle, o + length + 0.005)).what, hit::nothing) << name;
      EXPECT_EQ(index.at(heatmap::polar(angle, r + 0.01)).what, hit::nothing) << name;
      const hit cell = index.at(heatmap::polar(angle, r - 0.35 / 8 / 2));
      EXPECT_EQ(cell.what, hit::cell) << name;
      EXPECT_EQ(cell.column, 0);
    }
  }
}

}  // namespace
}  // namespace desktop
