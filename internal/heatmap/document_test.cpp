#include "internal/heatmap/document.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <numeric>
#include <sstream>
#include <string>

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

// A conversion lays out without keeping the paths: the writer makes them as it writes, into
// the same bytes, also after the document's last holder let go of it.
TEST(Layout, PathsOnDemandWriteTheSameFile) {
  // Wide, so that the content stream spans several parts and batches of compressed pieces.
  std::string csv = "id";
  for (int c = 0; c < 2000; ++c) {
    csv += ",S";
    csv += std::to_string(c);
  }
  csv += '\n';
  for (int r = 0; r < 20; ++r) {
    csv += 'G';
    csv += std::to_string(r);
    for (int c = 0; c < 2000; ++c) {
      csv += ',';
      csv += std::to_string((r * 7919 + c * 104729) % 1000);
    }
    csv += '\n';
  }
  for (const Settings settings :
       {Settings{}, Settings{.Gap = 90, .Tree = false, .Legend = false}}) {
    auto doc = Parse(csv);
    ASSERT_TRUE(doc.has_value());
    auto kept = (*doc)->Layout(settings);
    auto made = (*doc)->Layout(settings, {.KeepPaths = false});
    ASSERT_TRUE(kept.has_value() && made.has_value());
    doc->reset();
    EXPECT_TRUE((*made)->Paths.empty());
    EXPECT_EQ((*made)->pathCount, (*kept)->Paths.size());
    size_t points = 0;
    for (const Path& p : (*kept)->Paths) points += p.Points.size();
    EXPECT_EQ((*made)->pointCount, points);
    const std::string content = (*kept)->content();
    EXPECT_GT(content.size(), size_t{20} << 20);
    EXPECT_EQ((*made)->content(), content);
    EXPECT_EQ(*(*made)->pdf(), *(*kept)->pdf());
  }
}

}  // namespace
}  // namespace heatmap
