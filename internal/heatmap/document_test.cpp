#include "internal/heatmap/document.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace heatmap {
namespace {

const std::string data = SPINDREL_TESTDATA;

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

TEST(Open, ReportsTheSystemsErrorWithThePath) {
  struct Case {
    std::string path, want;
  };
  const Case cases[] = {
      {data + "/missing.csv", "open " + data + "/missing.csv: " + std::strerror(ENOENT)},
      {"", std::string("open : ") + std::strerror(ENOENT)},
      {data + "/small.csv/x", "open " + data + "/small.csv/x: " + std::strerror(ENOTDIR)},
      {data, "read " + data + ": " + std::strerror(EISDIR)},
      // A NUL would cut the name short and open another file.
      {data + "/small.csv" + std::string(1, '\0') + "x",
       "open " + data + "/small.csv" + std::string(1, '\0') + "x: " + std::strerror(EINVAL)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto doc = Open(c.path);
    ASSERT_FALSE(doc);
    EXPECT_EQ(doc.error().Message, c.want);
  }
}

TEST(Open, ParsesTheFileAndKeepsThePath) {
  const std::string path = data + "/small.csv";
  auto opened = Open(path);
  ASSERT_TRUE(opened) << opened.error().Message;
  auto parsed = Parse(contents(path));
  ASSERT_TRUE(parsed) << parsed.error().Message;
  EXPECT_EQ((*opened)->Source, path);
  EXPECT_EQ((*parsed)->Source, "");

  auto matrix = readMatrix(contents(path));
  ASSERT_TRUE(matrix);
  for (const auto& doc : {*opened, *parsed}) {
    EXPECT_EQ(doc->matrix->Rows, (*matrix)->Rows);
    EXPECT_EQ(doc->matrix->Columns, (*matrix)->Columns);
    EXPECT_EQ(doc->matrix->Values, (*matrix)->Values);
    ASSERT_NE(doc->root, nullptr);
    std::vector<int64_t> sorted = doc->order;
    std::sort(sorted.begin(), sorted.end());
    std::vector<int64_t> rows(doc->matrix->Rows.size());
    std::iota(rows.begin(), rows.end(), 0);
    EXPECT_EQ(sorted, rows);
  }

  // A byte-order mark, CR LF line ends and a blank line change nothing.
  auto marked = Open(data + "/small_bom_crlf.csv");
  ASSERT_TRUE(marked) << marked.error().Message;
  EXPECT_EQ((*marked)->matrix->Values, (*matrix)->Values);
}

TEST(Open, PassesTheReadersErrorOnUnchanged) {
  auto opened = Open(data + "/field_count.csv");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().Message,
            "CSV 格式有误，请检查列数和引号。record on line 2: wrong number of fields");
  ASSERT_NE(opened.error().Cause, nullptr);
  EXPECT_EQ(opened.error().Cause->Message, "record on line 2: wrong number of fields");

  auto parsed = Parse("id,S1,S2\n");
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error().Message, "CSV 表头下需要至少一行数据。");
}

// Rows in three noisy patterns, as real data has them: enough to take a few hundred checks.
std::string patternCSV(int rows) {
  std::mt19937 random(11);
  std::normal_distribution<double> noise;
  std::string csv = "id,a,b,c,d,e,f,g,h\n";
  char cell[32];
  for (int r = 0; r < rows; ++r) {
    csv += "r" + std::to_string(r);
    for (int c = 0; c < 8; ++c) {
      std::snprintf(cell, sizeof cell, ",%.3f", noise(random) + (c % 3 == r % 3 ? 3 : 0));
      csv += cell;
    }
    csv += '\n';
  }
  return csv;
}

class Stopping : public ::testing::Test {
 protected:
  void SetUp() override {
    bytes = patternCSV(1500);
    path = ::testing::TempDir() + "/stopping-" + std::to_string(::getpid()) + ".csv";
    std::ofstream(path, std::ios::binary) << bytes;
  }
  void TearDown() override { std::remove(path.c_str()); }

  std::string bytes, path;
};

TEST_F(Stopping, ASetTokenStopsEveryStepWithTheCancelledText) {
  const std::atomic<bool> stop = true;
  auto opened = Open(path, {.Cancel = &stop});
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().Message, "已取消。");
  auto parsed = Parse(bytes, {.Cancel = &stop});
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error().Message, "已取消。");

  meter stopped{.cancel = &stop, .progress = nullptr, .shown = 0};
  auto read = readMatrix(bytes, steps(stopped));
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().Message, "已取消。");

  auto matrix = readMatrix(bytes);
  ASSERT_TRUE(matrix);
  auto clusters = cluster(**matrix, 0, steps(stopped));
  ASSERT_FALSE(clusters);
  EXPECT_EQ(clusters.error().Message, "已取消。");

  // The layout stops between cells and between branches; either way nothing is returned.
  auto doc = Parse(bytes);
  ASSERT_TRUE(doc);
  for (bool tree : {true, false}) {
    auto laid = (*doc)->Layout({.Gap = 30, .LabelSize = 7, .Tree = tree, .Legend = true},
                               {.Cancel = &stop});
    ASSERT_FALSE(laid);
    EXPECT_EQ(laid.error().Message, "已取消。");
  }
  const std::atomic<bool> go = false;
  EXPECT_TRUE((*doc)->Layout({}, {.Cancel = &go}));
}

// The token is set from the progress callback at a point inside each step; the step stops at
// its next check, before it reports again.
TEST_F(Stopping, ATokenSetMidwayStopsBeforeTheNextReport) {
  auto matrix = readMatrix(bytes);
  ASSERT_TRUE(matrix);
  const double distances = distanceShare(8);
  struct Case {
    const char* step;
    double at;
  };
  const Case cases[] = {{"reading", 0.5},
                        {"distances", distances / 2},
                        {"merges", (distances + 1) / 2},
                        {"open", 0.5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    std::atomic<bool> stop = false;
    int reportsAfterStop = 0;
    const std::function<void(double)> listen = [&](double fraction) {
      if (stop) ++reportsAfterStop;
      if (fraction >= c.at) stop = true;
    };
    meter m{.cancel = &stop, .progress = &listen, .shown = 0};
    std::string message;
    if (std::string_view(c.step) == "reading") {
      auto read = readMatrix(bytes, steps(m));
      if (!read) message = read.error().Message;
    } else if (std::string_view(c.step) == "open") {
      auto opened = Open(path, {.Cancel = &stop, .Progress = listen});
      if (!opened) message = opened.error().Message;
    } else {
      auto clusters = cluster(**matrix, 0, steps(m));
      if (!clusters) message = clusters.error().Message;
    }
    EXPECT_TRUE(stop);
    EXPECT_EQ(message, "已取消。");
    EXPECT_EQ(reportsAfterStop, 0);
  }
}

TEST_F(Stopping, ProgressRisesAndEndsAtOneOnce) {
  std::vector<double> heard;
  auto opened = Open(path, {.Progress = [&heard](double f) { heard.push_back(f); }});
  ASSERT_TRUE(opened) << opened.error().Message;
  ASSERT_GE(heard.size(), 100u);  // each step reports as it goes, not only at its end
  EXPECT_GT(heard.front(), 0);
  EXPECT_EQ(heard.back(), 1);
  double largestStep = heard.front();
  for (size_t i = 1; i < heard.size(); ++i) {
    ASSERT_LT(heard[i - 1], heard[i]) << "at report " << i;
    largestStep = std::max(largestStep, heard[i] - heard[i - 1]);
  }
  EXPECT_LT(largestStep, 0.05);

  // Rows that need no tree and a failed read end the same way and not at all.
  for (const char* csv : {"id,a,b\nx,1,2\ny,2,4\n", "id,a,b\nx,1,2\ny,2\n"}) {
    heard.clear();
    const bool made =
        Parse(csv, {.Progress = [&heard](double f) { heard.push_back(f); }}).has_value();
    EXPECT_EQ(!heard.empty() && heard.back() == 1, made) << csv;
    EXPECT_TRUE(std::is_sorted(heard.begin(), heard.end()));
  }
}

}  // namespace
}  // namespace heatmap
