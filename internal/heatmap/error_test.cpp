// error_test.cpp: the kinds of the engine's refusals, beside their unchanged messages.
#include "internal/heatmap/error.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "internal/heatmap/document.h"

namespace heatmap {
namespace {

const std::string tooLong = "行名过长，8 英寸画布没有足够空间绘制聚类树。";

// Four rows named `name` and a digit, three columns.
std::string rowsNamed(const std::string& name) {
  std::string csv = "id,a,b,c\n";
  for (int r = 0; r < 4; ++r) {
    csv += name + std::to_string(r) + "," + std::to_string(r % 3) + "," +
           std::to_string((r * 5) % 7) + ",1\n";
  }
  return csv;
}

// The size offered counts down from one below the size tried; names that fit at no whole
// size get 0. "W" x 26 with its digit is 25.1 em, 100.4 pt at 4 pt, within the 103.87 that
// fit; "W" x 27 at 4 pt is 104.18.
TEST(ErrorKind, RowNamesTooLongNamesTheLargestSizeThatFits) {
  struct Case {
    std::string name;
    double tried;
    int fitting;
  };
  const Case cases[] = {
      {"ENSG0000014151", 16, 11},     {"ENSG0000014151", 12, 11},    {"Lincoln Continenta", 16, 11},
      {std::string(26, 'W'), 16, 4},  {std::string(27, 'W'), 16, 3}, {std::string(27, 'W'), 4.5, 3},
      {std::string(400, 'W'), 16, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " at " << c.tried);
    auto doc = Parse(rowsNamed(c.name));
    ASSERT_TRUE(doc) << doc.error().Message;
    auto laid = (*doc)->Layout({.RowLabelSize = c.tried});
    ASSERT_FALSE(laid);
    EXPECT_EQ(laid.error().Message, tooLong);
    EXPECT_EQ(laid.error().Kind, ErrorKind::RowNamesTooLong);
    EXPECT_EQ(laid.error().FittingRowLabelSize, c.fitting);
    if (c.fitting > 0) {
      EXPECT_TRUE((*doc)->Layout({.RowLabelSize = double(c.fitting)}));
      EXPECT_FALSE((*doc)->Layout({.RowLabelSize = double(c.fitting + 1)}));
    }
  }
}

TEST(ErrorKind, CancelledAndTooLargeAreToldFromTheRest) {
  const std::string csv = "id,a,b\nx,1,2\ny,2,1\nz,3,3\n";
  const std::atomic<bool> stop = true;
  auto cancelled = Parse(csv, {.Cancel = &stop});
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().Message, "已取消。");
  EXPECT_EQ(cancelled.error().Kind, ErrorKind::Cancelled);

  auto clustering = Parse(csv, {.MemoryLimit = 10});
  ASSERT_FALSE(clustering);
  EXPECT_TRUE(clustering.error().Message.starts_with("数据行数过多（3 行）"));
  EXPECT_EQ(clustering.error().Kind, ErrorKind::TooLarge);

  // A header of many fields with a data row under it: its names alone pass the limit.
  auto reading =
      Parse(std::string(100000, ',') + "\nr" + std::string(100000, ','), {.ReadLimit = 1000});
  ASSERT_FALSE(reading);
  EXPECT_TRUE(reading.error().Message.starts_with("CSV 文件过大："));
  EXPECT_EQ(reading.error().Kind, ErrorKind::TooLarge);

  auto doc = Parse(csv);
  ASSERT_TRUE(doc);
  auto drawing = (*doc)->Layout({}, {.MemoryLimit = 10});
  ASSERT_FALSE(drawing);
  EXPECT_TRUE(drawing.error().Message.starts_with("图表过大：绘制需要约 "));
  EXPECT_EQ(drawing.error().Kind, ErrorKind::TooLarge);
  auto streamed = (*doc)->Layout({}, {.KeepPaths = false, .MemoryLimit = 10});
  ASSERT_TRUE(streamed);
  auto file = (*streamed)->pdf();
  ASSERT_FALSE(file);
  EXPECT_TRUE(file.error().Message.starts_with("图表过大：生成 PDF 需要约 "));
  EXPECT_EQ(file.error().Kind, ErrorKind::TooLarge);

  auto header = Parse("id\n");
  ASSERT_FALSE(header);
  EXPECT_EQ(header.error().Kind, ErrorKind::Other);
  // A wrapper is its own kind; the cause keeps the one it had.
  const Error wrapped("无法打开：", cancelled.error());
  EXPECT_EQ(wrapped.Message, "无法打开：已取消。");
  EXPECT_EQ(wrapped.Kind, ErrorKind::Other);
  EXPECT_EQ(wrapped.Cause->Kind, ErrorKind::Cancelled);
}

}  // namespace
}  // namespace heatmap
