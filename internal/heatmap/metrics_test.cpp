/*
 * Checks the metrics text against the lookup tables in both directions, then the operands and
 * widths that glyphs builds from those tables. The first test walks the text line by line and
 * looks up each pair; the second counts the table entries, so that nothing unlisted can hide
 * there. The glyphs tests compare exact operand strings and widths in ems, including long input,
 * sums beyond an int and bytes outside ASCII.
 */
#include "internal/heatmap/metrics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace heatmap {
namespace {

// The returned views point into `text`, which must outlive them. A tail without CR LF is reported
// as a failure and left out.
std::vector<std::string_view> crlfLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto end = text.find("\r\n");
    if (end == std::string_view::npos) {
      ADD_FAILURE() << "text does not end in CR LF";
      break;
    }
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end + 2);
  }
  return lines;
}

TEST(HelveticaMetrics, TextIsWidthsThenSortedPairsWithCrLf) {
  std::string_view text = helveticaMetrics();
  EXPECT_EQ(text.size(), 2563u);
  auto lines = crlfLines(text);
  // One line of widths and 184 lines of pairs.
  ASSERT_EQ(lines.size(), 185u);
  for (auto line : lines) {
    // The split looks only for CR LF together, so a lone CR or LF would stay inside a line. The
    // table parser skips any run of blanks and would not notice either that or a doubled space.
    EXPECT_EQ(line.find_first_of("\r\n"), std::string_view::npos) << line;
    EXPECT_EQ(line.find("  "), std::string_view::npos) << line;
  }
  std::tuple<int, int> previous{0, 0};
  for (size_t i = 1; i < lines.size(); ++i) {
    int left = 0, right = 0, adjustment = 0;
    ASSERT_EQ(std::sscanf(std::string(lines[i]).c_str(), "%d %d %d", &left, &right, &adjustment), 3)
        << lines[i];
    // The right code is compared first, as the text is sorted; "76 39 -160" becomes (39, 76) and
    // follows (39, 39). The strict comparison also rejects a pair listed twice.
    EXPECT_LT(previous, std::make_tuple(right, left)) << lines[i];
    previous = {right, left};
    EXPECT_EQ(kerning(left, right), adjustment) << lines[i];
  }
  EXPECT_NE(std::find(lines.begin(), lines.end(), "76 39 -160"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "114 121 30"), lines.end());
}

TEST(HelveticaMetrics, TablesHoldExactlyTheListedData) {
  int pairs = 0;
  for (int left = 0; left < 128; ++left)
    for (int right = 0; right < 128; ++right) pairs += kerning(left, right) != 0;
  // No listed adjustment is 0, so counting the nonzero entries counts the pairs.
  EXPECT_EQ(pairs, 184);
  // glyphs starts with 0 as the previous code, so this row must stay empty or the first letter of
  // a text would be kerned.
  for (int right = 0; right < 128; ++right) EXPECT_EQ(kerning(0, right), 0);

  // The widths are the metrics text's first line, codes 32 to 126 in order.
  const std::string_view text = helveticaMetrics();
  std::istringstream first{std::string(text.substr(0, text.find("\r\n")))};
  int code = 32;
  for (int width = 0; first >> width; ++code) EXPECT_EQ(glyphWidth(code), width) << code;
  // The count starts at 32 and moves on once per width read, so 127 means exactly 95 widths.
  EXPECT_EQ(code, 127);
  // The few that are not the glyph of the same name, and the widest.
  EXPECT_EQ(glyphWidth('\''), 222);  // the right single quote
  EXPECT_EQ(glyphWidth('-'), 584);   // the minus sign
  EXPECT_EQ(glyphWidth('`'), 333);   // the grave accent
  EXPECT_EQ(glyphWidth('@'), 1015);
  EXPECT_EQ(glyphWidth(' '), 278);
  EXPECT_EQ(glyphWidth('W'), 944);
  // A name without kerning pairs: S p i n d r e l.
  EXPECT_DOUBLE_EQ(glyphs("Spindrel").width,
                   (667 + 556 + 222 + 556 + 556 + 333 + 556 + 222) / 1000.0);
  for (int code : {0, 31, 127, 128, 255}) EXPECT_EQ(glyphWidth(code), 0) << code;
}

TEST(Glyphs, EncodesAndMeasures) {
  struct Case {
    std::string_view text, operand;
    double width;
  };
  // The operand carries the adjustment with its sign reversed, while the width adds it as it is:
  // "To" is 611 + 556 - 120 = 1047 thousandths, shown as 120. Backslashes added to escape a
  // character do not count towards the width.
  const Case cases[] = {
      {"", "() Tj", 0},
      {"G01", "(G01) Tj", 1.89},
      {"Exp", "(Exp) Tj", 1.723},
      {"To", "[(T) 120 (o)] TJ", 1.047},
      {"AVATAR", "[(A) 70 (V) 80 (A) 120 (T) 120 (AR)] TJ", 3.611},
      {"Wyoming", "[(W) 20 (y) 20 (oming)] TJ", 4.127},
      {"a(b)c\\d", "(a\\(b\\)c\\\\d) Tj", 3.112},
      {"000000000000", "(000000000000) Tj", 6.672},
      {"00000000000", "(00000000000) Tj", 6.116},
      {"ry", "[(r) -30 (y)] TJ", 0.863},  // a positive pair widens
      {"L''", "[(L) 160 (') 57 (')] TJ", 0.556 + 0.444 - 0.217},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    glyphRun run = glyphs(c.text);
    EXPECT_EQ(run.operand, c.operand);
    EXPECT_DOUBLE_EQ(run.width, c.width);
  }
}

TEST(Glyphs, LongTextIsEncodedWhole) {
  std::string text, want = "[(A) 70 (V) 80 (A) 120 (T) 120 (AR";
  // 240 letters need a bound of 2408 bytes, more than the 256 on the stack, so this takes the heap
  // buffer. R and A have no pair, which is why the copies join as "ARA".
  for (int i = 0; i < 40; ++i) text += "AVATAR";
  for (int i = 1; i < 40; ++i) want += "A) 70 (V) 80 (A) 120 (T) 120 (AR";
  want += ")] TJ";
  glyphRun run = glyphs(text);
  EXPECT_EQ(run.operand, want);
  EXPECT_DOUBLE_EQ(run.width, 40 * 3.611);
}

TEST(Glyphs, MillionsOfWideLettersMeasureWithoutWrapping) {
  // 7,000,000 times 944 thousandths is beyond an int's range.
  glyphRun run = glyphs(std::string(7'000'000, 'W'));
  EXPECT_EQ(run.width, 6'608'000.0);
  // The five bytes beyond the letters are the opening parenthesis and ") Tj"; W followed by W is
  // not kerned.
  EXPECT_EQ(run.operand.size(), 7'000'005u);
}

TEST(Glyphs, BytesAboveAsciiAreNotMeasured) {
  // Both foreign bytes are copied into the operand but have width 0, and the second becomes the
  // left neighbour of V.
  glyphRun run = glyphs("A\xC3\xA9V");
  EXPECT_EQ(run.width, (667 + 667) / 1000.0);  // no A-V pair across the foreign bytes
  EXPECT_EQ(run.operand, "(A\xC3\xA9V) Tj");
}

}  // namespace
}  // namespace heatmap
