// readout_test.cpp: hit-testing the ring against the layout's own geometry.
#include "internal/desktop/readout.h"

#include <gtest/gtest.h>

#include "demo_csv.h"
#include "internal/heatmap/metrics.h"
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

// The outer edge of the ring, as the layout computes it from the widest row name.
double ringOuter(const heatmap::Document& doc) {
  double widest = 0;
  for (const auto& name : doc.matrix->Rows) widest = std::max(widest, heatmap::glyphs(name).width);
  return 1 - 16 * widest / 253.3333333333333 - 0.02;
}

TEST(Readout, FindsEveryCellAtItsCentre) {
  for (double gap : {30.0, 0.0, 90.0}) {
    SCOPED_TRACE(gap);
    const laidOut s = sample({.Gap = gap});
    const ringIndex index(s.doc, *s.chart);
    const auto& order = s.doc->order;
    const size_t n = order.size(), k = s.doc->matrix->Columns.size();
    const double r = ringOuter(*s.doc);
    const std::vector<int64_t> groups = leafGroups(*s.doc->root, n);
    for (size_t j = 0; j < n; j += 7) {
      for (size_t i = 0; i < k; ++i) {
        const double angle = 360 - (double(j) + 0.5) / double(n) * (360 - gap);
        const double radius = r - (double(i) + 0.5) / double(k) * 0.35;
        const hit h = index.at(heatmap::polar(angle, radius));
        ASSERT_EQ(h.what, hit::cell);
        EXPECT_EQ(h.row, order[j]);
        EXPECT_EQ(h.column, int64_t(i));
        EXPECT_EQ(h.value, s.doc->matrix->Values[size_t(order[j])][i]);
        EXPECT_EQ(h.group, groups[size_t(order[j])]);
        EXPECT_GE(h.group, 1);
      }
    }
  }
}

TEST(Readout, NamesRowsAndLeavesTheRestEmpty) {
  const laidOut s = sample();
  const ringIndex index(s.doc, *s.chart);
  const double r = ringOuter(*s.doc);
  const double firstRow = 360 - 0.5 / 48 * 330;

  const hit name = index.at(heatmap::polar(firstRow, r + 0.03));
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

// Qt hands the process the user's locale; the read-out keeps its decimal point under it.
TEST(Readout, ValueKeepsItsPointUnderADecimalCommaLocale) {
  const laidOut s = sample();
  const ringIndex index(s.doc, *s.chart);
  const decimalComma german;
  if (!decimalComma::active()) GTEST_SKIP() << "no locale with a decimal comma is installed";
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
  const hit h = index.at(heatmap::polar(360 - 0.5 / 48 * 330, ringOuter(*s.doc) - 0.01));
  EXPECT_EQ(h.what, hit::cell);
  EXPECT_EQ(h.group, 0);
}

TEST(Readout, LeafGroupsOfABareRootAreZero) {
  auto doc = heatmap::Parse("id,a,b\nx,1,2\ny,10,20\n");
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ(leafGroups(*(*doc)->root, 2), (std::vector<int64_t>{0, 0}));
}

TEST(ClusterTable, ListsRowsInDisplayOrderWithGroups) {
  auto doc = heatmap::Parse("id,a,b,c\nr1,1,2,3\nr2,2,3,1\n\"r,\"\"3\"\"\",3,1,2\n");
  ASSERT_TRUE(doc.has_value()) << doc.error().Message;
  // Three rows at equal distances: the order is r3, r1, r2, each its own group.
  EXPECT_EQ(clusterTable(**doc, true), "row,order,group\n\"r,\"\"3\"\"\",1,1\nr1,2,2\nr2,3,3\n");
  EXPECT_EQ(clusterTable(**doc, false), "row,order,group\n\"r,\"\"3\"\"\",1,0\nr1,2,0\nr2,3,0\n");
}

}  // namespace
}  // namespace desktop
