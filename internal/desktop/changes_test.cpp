// changes_test.cpp: the texts that tell what reading changed, from small fixtures.
#include "internal/desktop/changes.h"

#include <gtest/gtest.h>

#include <QStringList>

#include "demo_csv.h"

namespace desktop {
namespace {

// Reads small CSV texts with heatmap::readMatrix and compares the texts made from the matrix,
// first one fixture at a time, then with more entries than the tooltip lists. A failed read is
// reported here and gives an empty matrix. The tests can therefore dereference the pointer and go
// on to their own checks.
std::unique_ptr<heatmap::Matrix> read(std::string_view csv) {
  auto m = heatmap::readMatrix(csv);
  EXPECT_TRUE(m.has_value()) << m.error().Message;
  return m ? std::move(*m) : std::make_unique<heatmap::Matrix>();
}

TEST(ChangeTexts, NameOnlyWhatHappened) {
  struct Case {
    const char* name;
    std::string_view csv;
    const char *summary, *details;
  };
  const Case cases[] = {
      {"the sample", demoCSV, "", ""},
      {"missing cells", "id,a,b,c\nr1,1,NA,3\nr2,,2,1\nr3,1,2,3\n", "已处理：缺失值 2 个",
       "缺失值 2 个，按该行均值处理：\n  行 r1，列 b\n  行 r2，列 a"},
      {"a flat row", "id,a,b\nr1,1,2\nflat,4,4\n", "已处理：零方差行 1 行",
       "零方差行 1 行，标准化后全部为 0：\n  flat"},
      {"a repaired name", "id,S 1,S2\nr1,1,2\nr2,2,1\n", "已处理：列名修正 1 个",
       "列名修正 1 个：\n  S 1 → S.1"},
      {"an empty name", "id,,b\nr1,1,2\nr2,2,1\n", "已处理：列名修正 1 个",
       "列名修正 1 个：\n  （空）→ X"},
      {"all three", "id,1,a,a\nr1,NA,2,3\nr2,5,5,5\nr3,1,3,2\n",
       "已处理：缺失值 1 个 · 零方差行 1 行 · 列名修正 2 个",
       "缺失值 1 个，按该行均值处理：\n  行 r1，列 X1\n\n零方差行 1 行，标准化后全部为 0：\n  "
       "r2\n\n列名修正 2 个：\n  1 → X1\n  a → a.1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto m = read(c.csv);
    EXPECT_EQ(changeSummary(*m), QString::fromUtf8(c.summary));
    EXPECT_EQ(changeDetails(*m), QString::fromUtf8(c.details));
  }
}

TEST(ChangeTexts, ListTenAndCountTheRest) {
  std::string csv = "id,a,b\n";
  // Thirteen rows, three more than the tooltip lists, and each has its only gap in column a, so
  // the cell count and the row count are both 13.
  for (int r = 0; r < 13; ++r) csv += "r" + std::to_string(r) + ",NA,1\n";
  const auto m = read(csv);
  const QStringList lines = changeDetails(*m).split('\n');
  EXPECT_EQ(lines.first(), "缺失值 13 个，按该行均值处理：");
  EXPECT_EQ(lines[10], "  行 r9，列 a");
  EXPECT_EQ(lines[11], "  …另有 3 个");
  // Each of those rows keeps one value: no spread either.
  EXPECT_TRUE(lines.contains("零方差行 13 行，标准化后全部为 0："));
  EXPECT_TRUE(lines.contains("  …另有 3 行"));
}

}  // namespace
}  // namespace desktop
