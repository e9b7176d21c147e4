#include "internal/heatmap/matrix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "demo_csv.h"

namespace heatmap {
namespace {

const std::string syntax = "CSV 格式有误，请检查列数和引号。";
const std::string header = "CSV 需要表头、首列行名及至少两列数值。";
const std::string headerBytes = "表头仅支持不含 # 的可打印 ASCII 字符。";
const std::string noRows = "CSV 表头下需要至少一行数据。";
const std::string range = "数值超出支持范围。";

std::string failure(std::string_view csv) {
  auto matrix = readMatrix(csv);
  if (matrix) return "(read)";
  return matrix.error().Message;
}

TEST(ReadMatrix, ReportsTheFirstProblem) {
  struct Case {
    std::string_view csv;
    std::string want;
  };
  const Case cases[] = {
      {"", header},
      {"\xEF\xBB\xBF", header},
      {"\n\r\n\n", header},
      {"id,S1\na,1\n", header},
      {"id,\"S1\n", header},  // an unreadable header is not described
      {"名,S1,S2\na,1,2\n", headerBytes},
      {"\tid,S1,S2\na,1,2\n", headerBytes},
      {"#id,S1,S2\na,1,2\n", headerBytes},
      {"id,S1,S#2\na,1,2\n", headerBytes},
      {"id,S1,S2\x7f\na,1,2\n", headerBytes},
      {"id,S1,S2\n", noRows},
      {"id,S1,S2\n\n\r\n\n", noRows},
      {"id,S1,S2\na,1\n", syntax + "record on line 2: wrong number of fields"},
      {"id,S1,S2\n\na,1,2,3\n", syntax + "record on line 3: wrong number of fields"},
      {"id,S1,S2\n  \na,1,2\n", syntax + "record on line 2: wrong number of fields"},
      {"id,S1,S2\na,1,2\n\"\"\n", syntax + "record on line 3: wrong number of fields"},
      {"id,S1,S2\na,1,2\n,3,4\n", "第 3 行需要不含 # 的可打印 ASCII 行名。"},
      {"id,S1,S2\na,1,2\n\n\n,3,4\n", "第 3 行需要不含 # 的可打印 ASCII 行名。"},
      {"id,S1,S2\n\"a\nb\",1,2\n", "第 2 行需要不含 # 的可打印 ASCII 行名。"},
      {"id,S1,S2\na,1,2\n#b,1,2\n", "第 3 行需要不含 # 的可打印 ASCII 行名。"},
      {"id,S1,S2\na\t,1,2\n", "第 2 行需要不含 # 的可打印 ASCII 行名。"},
      {"id,S1,S2\na,1,2\nb,1,2\na,3,4\n", "行名重复：a"},
      {"id,1,S2\na,1,x\n", "行 a，列 S2 需要有限数值或 NA。"},
      {"id,1,S2\na,y,1\n", "行 a，列 X1 需要有限数值或 NA。"},
      {"id,S1,S2\na,1e300,-1e300\n", range},
      {"id,S1,S2\na,1e154,-1e154\n", range},
      // The row name is checked before the cells, the cells before the statistics.
      {"id,S1,S2\n,x,1e300\n", "第 2 行需要不含 # 的可打印 ASCII 行名。"},
      {"id,S1,S2\na,x,1e300\n", "行 a，列 S1 需要有限数值或 NA。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.csv);
    EXPECT_EQ(failure(c.csv), c.want);
  }
}

TEST(ReadMatrix, ReportsCSVSyntaxAtItsLineAndColumn) {
  struct Case {
    std::string_view csv, want;
  };
  const Case cases[] = {
      {"id,S1,S2\na,1\"x,2\n", "parse error on line 2, column 4: bare \" in non-quoted-field"},
      {"id,S1,S2\na, \"1\",2\n", "parse error on line 2, column 4: bare \" in non-quoted-field"},
      {"id,S1,S2\na,\"1\"x,2\n",
       "parse error on line 2, column 5: extraneous or missing \" in quoted-field"},
      {"id,S1,S2\na,\"1\" ,2\n",
       "parse error on line 2, column 5: extraneous or missing \" in quoted-field"},
      // CR LF counts as one byte, blank lines count as lines.
      {"id,S1,S2\r\n\r\n\na,\"1\"x,2\r\n",
       "parse error on line 4, column 5: extraneous or missing \" in quoted-field"},
      // A quoted field left open: the input's last line, one past its line feed.
      {"id,S1,S2\na,1,\"2\n",
       "parse error on line 2, column 8: extraneous or missing \" in quoted-field"},
      {"id,S1,S2\na,1,\"2",
       "parse error on line 2, column 7: extraneous or missing \" in quoted-field"},
      {"id,S1,S2\na,1,\"2\r",
       "parse error on line 2, column 7: extraneous or missing \" in quoted-field"},
      {"id,S1,S2\na,1,\"2\n\nxy\n",
       "record on line 2; parse error on line 4, column 4: extraneous or missing \" in "
       "quoted-field"},
      // A record whose quoted field spans lines.
      {"id,S1,S2\na,\"1\n\",2\"\n",
       "record on line 2; parse error on line 3, column 4: bare \" in non-quoted-field"},
      {"id,S1,S2\na,\"1\n\"x,2\n",
       "record on line 2; parse error on line 3, column 1: extraneous or missing \" in "
       "quoted-field"},
      {"id,S1,S2\na,\"1\n\",2,3\n", "record on line 2: wrong number of fields"},
      // Line numbers of later records count the line breaks inside quotes.
      {"id,S1,S2\na,\"1\n\",2\nb,1\n", "record on line 4: wrong number of fields"},
      // A syntax error wins over the field count.
      {"id,S1,S2\na,1\"\n", "parse error on line 2, column 4: bare \" in non-quoted-field"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.csv);
    auto matrix = readMatrix(c.csv);
    ASSERT_FALSE(matrix);
    EXPECT_EQ(matrix.error().Message, syntax + std::string(c.want));
    ASSERT_NE(matrix.error().Cause, nullptr);
    EXPECT_EQ(matrix.error().Cause->Message, c.want);
  }
}

TEST(ReadMatrix, ReadsTheDialect) {
  const auto plain = readMatrix("id,S1,S2\na,1,2\nb,3,5\nc,4,4\n");
  ASSERT_TRUE(plain) << plain.error().Message;
  const std::string_view sameData[] = {
      "\xEF\xBB\xBFid,S1,S2\na,1,2\nb,3,5\nc,4,4\n",
      "id,S1,S2\r\na,1,2\r\n\r\nb,3,5\r\nc,4,4",
      "\n\nid,S1,S2\n\na,1,2\nb,3,5\nc,4,4\r",
      "id,\"S1\",S2\n\"a\",\"1\",2\nb,\" 3\",\"5\n\"\nc,4,4\n",
  };
  for (const std::string_view csv : sameData) {
    SCOPED_TRACE(csv);
    const auto m = readMatrix(csv);
    ASSERT_TRUE(m) << m.error().Message;
    EXPECT_EQ(m.value()->Rows, plain.value()->Rows);
    EXPECT_EQ(m.value()->Columns, plain.value()->Columns);
    EXPECT_EQ(m.value()->Values, plain.value()->Values);
  }

  // Names keep their bytes: quotes, commas, spaces and case are data; a CR not before
  // a line feed is data of the value and trimmed there.
  const auto names = readMatrix(",S1,S1\n\"x,\"\"y\"\"\",1,2\n x ,1,2\nX,1,2\nx,1\r,2\n");
  ASSERT_TRUE(names) << names.error().Message;
  EXPECT_EQ(names.value()->Rows, (std::vector<std::string>{"x,\"y\"", " x ", "X", "x"}));
  EXPECT_EQ(names.value()->Columns, (std::vector<std::string>{"S1", "S1.1"}));
}

TEST(ReadMatrix, AcceptsCellsInTheNumberSyntax) {
  // Each cell stands in the first column of "a,CELL,0,1"; `same` reads like it.
  struct Case {
    std::string_view cell, same;
  };
  const Case accepted[] = {
      {" 1.5 ", "1.5"},
      {"+.5", "0.5"},
      {"5.", "5"},
      {"-0", "0"},
      {"1E+05", "100000"},
      {"1e-400", "0"},
      {"-1e-400", "0"},
      {"00012.50e-1", "1.25"},
      {"", "NA"},
      {"\"NA\"", "NA"},
      {"NaN", "NA"},
      {" NA\t", "NA"},
      {"\"1\n\"", "1"},
      {"1e-99999999999999999999", "0"},
      {"0e99999999999999999999", "0"},
      // Every White_Space character, encoded in UTF-8, on both sides.
      {"\"\t\n\v\f\r \u0085\u00A0\u16801\u2000\u2001\u2002\u2003\u2004\u2005\"", "1"},
      {"\u2006\u2007\u2008\u2009\u200A\u2028\u20291\u202F\u205F\u3000", "1"},
  };
  for (const Case& c : accepted) {
    SCOPED_TRACE(c.cell);
    const auto got = readMatrix("id,S1,S2,S3\na," + std::string(c.cell) + ",0,1\n");
    const auto want = readMatrix("id,S1,S2,S3\na," + std::string(c.same) + ",0,1\n");
    ASSERT_TRUE(got) << got.error().Message;
    ASSERT_TRUE(want);
    EXPECT_EQ(got.value()->Values, want.value()->Values);
  }

  const std::string_view rejected[] = {
      "nan",
      "NULL",
      "Inf",
      "inf",
      "-Inf",
      "0x10",
      "1e400",
      "-1e400",
      "1 000",
      "\"1,5\"",
      "na",
      "N A",
      "1e",
      "1e+",
      ".",
      "+",
      "-",
      "++1",
      "1..2",
      ".e1",
      "1_0",
      "1.5f",
      "\"1\n2\"",
      "\u200B1",  // U+200B is no space
      "\u180E1",
      "\xC2"
      "1",
      "1\xA0",
      "１",
      "1e99999999999999999999",
  };
  for (const std::string_view cell : rejected) {
    SCOPED_TRACE(cell);
    EXPECT_EQ(failure("id,S1,S2\na," + std::string(cell) + ",2\n"),
              "行 a，列 S1 需要有限数值或 NA。");
  }
}

// A malformed UTF-8 sequence is no White_Space character, wherever it stands in the cell:
// the cell fails, and no byte beside it is taken away with it.
TEST(ReadMatrix, RefusesEveryMalformedSequenceInACell) {
  const std::string_view cells[] = {
      "\xE2\x80-5",  // U+2000 cut short before a sign: read as +5 before
      "7\xE2\x80"
      "9",  // before a digit: read as 7
      "\xE2\x80"
      "1",          // read as missing
      "1\xE2\x80",  // truncated at the end
      "\xE2"
      "1",          // a lead byte alone
      "1\xE3\x80",  // U+3000 cut short
      "\xE1\x9A"
      "1",  // U+1680 cut short
      "\xE2\x81"
      "1",  // U+205F cut short
      "\xC2"
      "1",      // U+00A0 cut short
      "1\xC2",  //   at the end
      "\xA0"
      "1",      // a continuation byte alone
      "1\x80",  //   at the end
      "\x85"
      "1",  // NEL's continuation without its lead
      "\xC1\xA0"
      "1",  // overlong U+0060
      "\xC0\xA0"
      "1",  // overlong space
      "\xE0\x80\xA0"
      "1",              // overlong space in three bytes
      "1\xE0\x82\xA0",  // overlong U+00A0 in three bytes
      "\xF0\x82\x80\x80"
      "1",  // overlong U+2000 in four bytes
      "\xED\xA0\x80"
      "1",              // a surrogate
      "1\xED\xBF\xBF",  //   the last one
      "\xF4\x90\x80\x80"
      "1",  // beyond U+10FFFF
      "\xF5\x80\x80\x80"
      "1",
      "\xFF"
      "1",
      "1\xFE",
      "\xE2\x80\x80\x80"
      "1",                  // U+2000 and a stray continuation byte
      "1\xE2\x80\x80\xE2",  // U+2000 and a stray lead byte
  };
  for (const std::string_view cell : cells) {
    SCOPED_TRACE(testing::PrintToString(std::string(cell)));
    EXPECT_EQ(failure("id,S1,S2\na," + std::string(cell) + ",2\n"),
              "行 a，列 S1 需要有限数值或 NA。");
  }
}

TEST(ReadMatrix, AcceptsEveryValueThatRoundsToAFiniteDouble) {
  const std::string_view accepted[] = {
      "1.7976931348623157e308",
      "1.7976931348623158e308",  // rounds down to the largest double
      "1797693134862315807937289714053034150799341327100378269361737789804449682927647509466490"
      "1797758720709633028641669288791094655554785194040263065748867150582068190890200070838367"
      "6273854845817711531764475730270069855571366959622842914819860834936475292719074168444365"
      "510704342711559699508093042880177904174497791",  // just below halfway to 2^1024
      "4.9e-324",
      "2.4703282292062328e-324",  // rounds up to the smallest subnormal
      "0.000000000000000000000000000000000000000000000000000000000001e-300",
      "1000000000000000000000000000000000000000000000000000000000000000000000000e200",
  };
  for (const std::string_view cell : accepted) {
    SCOPED_TRACE(cell);
    EXPECT_TRUE(readMatrix("id,S1,S2\na," + std::string(cell) + ",NA\n"));
  }
  const std::string_view overflowing[] = {
      "1.7976931348623159e308",
      "1797693134862315807937289714053034150799341327100378269361737789804449682927647509466490"
      "1797758720709633028641669288791094655554785194040263065748867150582068190890200070838367"
      "6273854845817711531764475730270069855571366959622842914819860834936475292719074168444365"
      "510704342711559699508093042880177904174497792",  // halfway to 2^1024: the even neighbour is
                                                        // infinite
      "0.0000000000000000000000000000000000000000000000000000000000000000000000000001e385",
  };
  for (const std::string_view cell : overflowing) {
    SCOPED_TRACE(cell);
    EXPECT_FALSE(readMatrix("id,S1,S2\na," + std::string(cell) + ",NA\n"));
  }
}

TEST(ColumnNames, RepairsAndDeduplicates) {
  struct Case {
    std::vector<std::string> in, want;
  };
  const Case cases[] = {
      {{"S1", "1", "", "a b", "_x", ".5", ".x", ".", "if", "NA", "T-1 (h)"},
       {"S1", "X1", "X", "a.b", "X_x", "X.5", ".x", ".", "if.", "NA.", "T.1..h."}},
      {{"A", "A", "A"}, {"A", "A.1", "A.2"}},
      {{"A", "A", "A.1"}, {"A", "A.2", "A.1"}},
      {{"a b", "a.b"}, {"a.b", "a.b.1"}},
      {{"NA_character_", "Inf", "TRUE", "True", "in", "inf"},
       {"NA_character_.", "Inf.", "TRUE.", "True", "in.", "inf"}},
      {{"", "", "X", "X.1"}, {"X", "X.2", "X.3", "X.1"}},
      {{"x.", ".x", ".1x"}, {"x.", ".x", "X.1x"}},
      // One '.' per character, a multi-byte one included; a stray byte is a character.
      {{"é",
        "a\xE3\x80\x80"
        "b",
        "\xFF\xFE"},
       {"X.", "a.b", "X.."}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> names = c.in;
    columnNames(names);
    EXPECT_EQ(names, c.want);
  }
}

TEST(ColumnNames, DeduplicatesManyRepeatsLikeCountingFromOne) {
  // Resuming the suffix count must pick what a fresh count from 1 would pick, also when
  // later original names occupy some suffixes.
  std::vector<std::string> names(70, "A");
  names.push_back("A.3");
  names.push_back("A.60");
  columnNames(names);
  std::vector<std::string> want = {"A"};
  for (int k = 1; want.size() < 70; ++k) {
    if (k != 3 && k != 60) want.push_back("A." + std::to_string(k));
  }
  want.push_back("A.3");
  want.push_back("A.60");
  EXPECT_EQ(names, want);
}

const double na = std::numeric_limits<double>::quiet_NaN();

std::vector<double> normalized(std::vector<double> row) {
  auto done = normalize(row);
  EXPECT_TRUE(done) << done.error().Message;
  return row;
}

TEST(Normalize, GivesTheSampleZScoreWithExactSums) {
  EXPECT_EQ(normalized({1, 2, 3}), (std::vector<double>{-1, 0, 1}));
  EXPECT_EQ(normalized({1, na, 3}),
            (std::vector<double>{-0.7071067811865475, 0, 0.7071067811865475}));
  // The exact mean rounds to the double nearest 0.2; the deviations then fall just off
  // -1 and 1.
  EXPECT_EQ(normalized({0.1, 0.2, 0.3}),
            (std::vector<double>{std::nextafter(-1.0, -2.0), 0, std::nextafter(1.0, 0.0)}));
  // Summed naively, 1e16 + 1 loses the 1 and the mean becomes 0.
  const std::vector<double> cancelling = normalized({1e16, 1, -1e16});
  EXPECT_EQ(cancelling, (std::vector<double>{1, (1 - 1.0 / 3) / 1e16, -1}));
  EXPECT_EQ(normalized({1, -1e16, 1e16}), (std::vector<double>{(1 - 1.0 / 3) / 1e16, -1, 1}));
  // A mean exactly halfway between two doubles goes to the even one.
  EXPECT_EQ(normalized({1, 1 + 0x1p-52}), (std::vector<double>{0, 1}));
  EXPECT_EQ(normalized({1 + 0x1p-52, 1 + 0x2p-52}), (std::vector<double>{-1, 0}));
}

TEST(Normalize, ZeroesRowsWithoutSpread) {
  const std::vector<std::vector<double>> rows = {
      {na, na, na}, {na, 5, na}, {7, 7, na, 7}, {-0.0, 0.0}, {0x1p-1074, 0x1p-1074, 0},
  };
  for (const auto& row : rows) {
    const std::vector<double> got = normalized(row);
    for (const double x : got) {
      EXPECT_EQ(x, 0);
      EXPECT_FALSE(std::signbit(x));
    }
  }
}

TEST(Normalize, FailsWhenSquaresOverflow) {
  const std::vector<std::vector<double>> rows = {
      {1e300, -1e300},  // the first squared deviation
      {1e154, -1e154},  // each square is finite, their sum is not
  };
  for (auto row : rows) {
    auto done = normalize(row);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().Message, range);
  }
  EXPECT_EQ(normalized({0x1p511, -0x1p511}),
            (std::vector<double>{0.7071067811865475, -0.7071067811865475}));
}

TEST(Normalize, DoesNotDependOnTheOrderOfValues) {
  // Naive sums round differently for every order of such a row; exact ones never do.
  std::mt19937_64 random(7);
  std::uniform_int_distribution<int> exponent(-60, 60);
  std::normal_distribution<double> unit;
  for (int trial = 0; trial < 200; ++trial) {
    std::vector<double> row(9);
    for (double& x : row) x = std::ldexp(unit(random), exponent(random));
    if (trial % 3 == 0) row[trial % 9] = na;
    const std::vector<double> want = normalized(row);
    std::vector<size_t> order(row.size());
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), random);
    std::vector<double> shuffled;
    for (const size_t i : order) shuffled.push_back(row[i]);
    const std::vector<double> got = normalized(shuffled);
    for (size_t k = 0; k < order.size(); ++k) ASSERT_EQ(got[k], want[order[k]]) << trial;
  }
}

TEST(ReadMatrix, KeepsItsInvariants) {
  const auto m = readMatrix("id,S1,S1,\nb,1,NA,3\na,2,2,2\nc,,1,\n");
  ASSERT_TRUE(m) << m.error().Message;
  EXPECT_EQ(m.value()->Rows, (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_EQ(m.value()->Columns, (std::vector<std::string>{"S1", "S1.1", "X"}));
  EXPECT_EQ(m.value()->Values,
            (std::vector<std::vector<double>>{
                {-0.7071067811865475, 0, 0.7071067811865475}, {0, 0, 0}, {0, 0, 0}}));
}

// What reading changed is counted beside the data and changes none of it.
TEST(ReadMatrix, CountsWhatItChanged) {
  using cell = Changes::cell;
  using rename = Changes::rename;
  struct Case {
    const char* name;
    std::string_view csv;
    size_t missing, constant, renamed;
    std::vector<cell> cells;
    std::vector<size_t> rows;
    std::vector<rename> names;
  };
  const Case cases[] = {
      {"nothing", "id,a,b\nr1,1,2\nr2,2,1\n", 0, 0, 0, {}, {}, {}},
      {"the built-in sample", demoCSV, 0, 0, 0, {}, {}, {}},
      {"missing cells",
       "id,a,b,c\nr1,1,NA,3\nr2,,2,1\nr3,1,2,NaN\n",
       3,
       0,
       0,
       {{0, 1}, {1, 0}, {2, 2}},
       {},
       {}},
      {"a row without spread", "id,a,b\nr1,1,2\nflat,4,4\nr3,2,1\n", 0, 1, 0, {}, {1}, {}},
      // One value left is no spread either; its missing cell is counted too.
      {"a row of one value", "id,a,b\nr1,1,2\nlone,NA,7\n", 1, 1, 0, {{1, 0}}, {1}, {}},
      {"repaired names",
       "id,1,a b,ok,ok\nr1,1,2,3,4\nr2,2,1,4,3\n",
       0,
       0,
       3,
       {},
       {},
       {{"1", "X1"}, {"a b", "a.b"}, {"ok", "ok.1"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto m = readMatrix(c.csv);
    ASSERT_TRUE(m) << m.error().Message;
    const Changes& changes = m.value()->Changes;
    EXPECT_EQ(changes.MissingCells, c.missing);
    EXPECT_EQ(changes.ConstantRows, c.constant);
    EXPECT_EQ(changes.RenamedColumns, c.renamed);
    EXPECT_EQ(changes.missing, c.cells);
    EXPECT_EQ(changes.constant, c.rows);
    EXPECT_EQ(changes.renamed, c.names);
    EXPECT_EQ(changes.any(), c.missing + c.constant + c.renamed > 0);
  }
}

TEST(ReadMatrix, KeepsTheFirstTenOfEachChangeByName) {
  std::string csv = "id";
  for (int c = 0; c < 12; ++c) csv += ",1";  // X1, X1.1, ... X1.11
  csv += '\n';
  for (int r = 0; r < 15; ++r) {
    csv += "r" + std::to_string(r);
    for (int c = 0; c < 12; ++c) csv += c == 0 ? ",NA" : ",5";
    csv += '\n';
  }
  const auto m = readMatrix(csv);
  ASSERT_TRUE(m) << m.error().Message;
  const Changes& changes = m.value()->Changes;
  EXPECT_EQ(changes.MissingCells, 15u);
  EXPECT_EQ(changes.ConstantRows, 15u);
  EXPECT_EQ(changes.RenamedColumns, 12u);
  ASSERT_EQ(changes.missing.size(), 10u);
  EXPECT_EQ(changes.missing.back(), (Changes::cell{9, 0}));
  ASSERT_EQ(changes.constant.size(), 10u);
  EXPECT_EQ(changes.constant.back(), 9u);
  ASSERT_EQ(changes.renamed.size(), 10u);
  EXPECT_EQ(changes.renamed[9], (Changes::rename{"1", "X1.9"}));
}

}  // namespace
}  // namespace heatmap

namespace heatmap {
namespace {

// One bit per cell says which were missing, across word boundaries, and nothing is kept for
// a file without any.
TEST(ReadMatrix, KeepsWhichCellsWereMissing) {
  std::string csv = "id,a,b,c,d,e";
  std::vector<std::pair<size_t, size_t>> missing;
  for (size_t r = 0; r < 30; ++r) {
    csv += "\nr" + std::to_string(r);
    for (size_t c = 0; c < 5; ++c) {
      const bool gap = (r * 5 + c) % 7 == 3;
      if (gap) missing.push_back({r, c});
      static const char* tokens[] = {"NA", "", "NaN"};
      csv += gap ? std::string(",") + tokens[missing.size() % 3] : "," + std::to_string(r * c % 4);
    }
  }
  auto matrix = readMatrix(csv);
  ASSERT_TRUE(matrix.has_value()) << matrix.error().Message;
  for (size_t r = 0; r < 30; ++r) {
    for (size_t c = 0; c < 5; ++c) {
      const bool want = std::find(missing.begin(), missing.end(), std::pair{r, c}) != missing.end();
      EXPECT_EQ((*matrix)->isMissing(r, c), want) << r << " " << c;
    }
  }
  EXPECT_EQ((*matrix)->Changes.MissingCells, missing.size());
  // Up to the last missing cell's word: 30 x 5 bits in three words.
  EXPECT_LE((*matrix)->Missing.size(), 3u);

  auto full = readMatrix(demoCSV);
  ASSERT_TRUE(full.has_value());
  EXPECT_TRUE((*full)->Missing.empty());
  EXPECT_FALSE((*full)->isMissing(47, 7));
}

}  // namespace
}  // namespace heatmap
