// metrics.cpp: Helvetica widths and pair kerning, and the PDF operand of a measured string.
#include "internal/heatmap/metrics.h"

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>

namespace heatmap {
namespace {

// Advance widths of codes 32..126 on the first line, then "left right adjustment" per pair,
// sorted by right then left code. Apostrophe, hyphen and backquote are measured as the
// right quote, the minus sign and the grave accent; keep them so, since every label that
// contains one would move.
constexpr std::string_view metricsText =
    "278 278 355 556 556 889 667 222 333 333 389 584 278 584 278 278 "
    "556 556 556 556 556 556 556 556 556 556 278 278 584 584 584 556 "
    "1015 667 667 722 722 667 611 778 722 278 500 667 556 833 722 778 "
    "667 778 722 667 611 722 667 944 667 667 611 278 278 278 469 556 "
    "333 556 556 500 556 556 278 556 556 222 222 500 222 833 556 556 "
    "556 556 333 500 278 556 500 722 500 500 500 334 260 334 584\r\n"
    "39 39 -57\r\n76 39 -160\r\n66 44 -20\r\n67 44 -30\r\n68 44 -70\r\n70 44 -150\r\n"
    "74 44 -30\r\n79 44 -40\r\n80 44 -180\r\n83 44 -20\r\n84 44 -120\r\n85 44 -40\r\n"
    "86 44 -125\r\n87 44 -80\r\n89 44 -140\r\n98 44 -40\r\n99 44 -15\r\n101 44 -15\r\n"
    "102 44 -30\r\n111 44 -40\r\n112 44 -35\r\n114 44 -50\r\n115 44 -15\r\n118 44 -80\r\n"
    "119 44 -60\r\n121 44 -100\r\n70 46 -150\r\n74 46 -30\r\n84 46 -120\r\n86 46 -125\r\n"
    "87 46 -80\r\n89 46 -140\r\n98 46 -40\r\n101 46 -15\r\n102 46 -30\r\n111 46 -40\r\n"
    "112 46 -35\r\n114 46 -50\r\n115 46 -15\r\n84 58 -20\r\n86 58 -40\r\n89 58 -60\r\n"
    "114 58 30\r\n84 59 -20\r\n86 59 -40\r\n89 59 -60\r\n114 59 30\r\n68 65 -40\r\n"
    "70 65 -80\r\n74 65 -20\r\n79 65 -20\r\n80 65 -120\r\n84 65 -120\r\n85 65 -40\r\n"
    "86 65 -80\r\n87 65 -50\r\n89 65 -110\r\n65 67 -30\r\n65 71 -30\r\n86 71 -40\r\n"
    "65 79 -30\r\n75 79 -50\r\n82 79 -20\r\n84 79 -40\r\n86 79 -40\r\n87 79 -20\r\n"
    "89 79 -85\r\n65 81 -30\r\n65 84 -120\r\n76 84 -110\r\n79 84 -40\r\n82 84 -30\r\n"
    "65 85 -50\r\n66 85 -10\r\n81 85 -10\r\n82 85 -40\r\n65 86 -70\r\n68 86 -70\r\n"
    "76 86 -110\r\n79 86 -50\r\n82 86 -50\r\n65 87 -50\r\n68 87 -40\r\n76 87 -70\r\n"
    "79 87 -30\r\n82 87 -30\r\n79 88 -60\r\n65 89 -100\r\n68 89 -90\r\n76 89 -140\r\n"
    "79 89 -70\r\n82 89 -50\r\n70 97 -50\r\n74 97 -20\r\n80 97 -40\r\n84 97 -120\r\n"
    "86 97 -70\r\n87 97 -40\r\n89 97 -140\r\n102 97 -30\r\n114 97 -10\r\n118 97 -25\r\n"
    "119 97 -15\r\n121 97 -20\r\n98 98 -10\r\n39 100 -50\r\n70 101 -30\r\n75 101 -40\r\n"
    "80 101 -50\r\n84 101 -120\r\n86 101 -80\r\n87 101 -30\r\n89 101 -140\r\n102 101 -30\r\n"
    "107 101 -20\r\n118 101 -25\r\n119 101 -10\r\n120 101 -30\r\n121 101 -20\r\n122 101 -15\r\n"
    "89 105 -20\r\n114 105 15\r\n114 107 15\r\n98 108 -20\r\n114 108 15\r\n114 109 25\r\n"
    "114 110 25\r\n70 111 -30\r\n75 111 -40\r\n80 111 -50\r\n84 111 -120\r\n86 111 -80\r\n"
    "87 111 -30\r\n89 111 -140\r\n102 111 -30\r\n107 111 -20\r\n118 111 -25\r\n119 111 -10\r\n"
    "121 111 -20\r\n122 111 -15\r\n114 112 30\r\n39 114 -50\r\n84 114 -120\r\n39 115 -50\r\n"
    "114 116 40\r\n65 117 -30\r\n74 117 -20\r\n75 117 -30\r\n84 117 -120\r\n86 117 -70\r\n"
    "87 117 -30\r\n89 117 -110\r\n98 117 -20\r\n109 117 -10\r\n110 117 -10\r\n114 117 15\r\n"
    "65 118 -40\r\n97 118 -20\r\n98 118 -20\r\n101 118 -30\r\n110 118 -20\r\n111 118 -15\r\n"
    "114 118 30\r\n65 119 -40\r\n84 119 -120\r\n97 119 -20\r\n101 119 -20\r\n111 119 -15\r\n"
    "101 120 -30\r\n111 120 -30\r\n65 121 -40\r\n75 121 -50\r\n76 121 -30\r\n84 121 -120\r\n"
    "87 121 -20\r\n97 121 -30\r\n98 121 -20\r\n101 121 -20\r\n104 121 -30\r\n109 121 -15\r\n"
    "110 121 -15\r\n111 121 -30\r\n112 121 -30\r\n114 121 30\r\n";

struct metricsTables {
  std::array<int16_t, 128> widths{};
  std::array<std::array<int16_t, 128>, 128> kerning{};
};

constexpr bool isSpace(char c) { return c == ' ' || c == '\r' || c == '\n'; }

// Parsed at compile time: the tables are fixed data, so no start-up order or thread can
// ever see them half built, and a malformed text fails the build instead of a run.
consteval metricsTables parseMetrics(std::string_view text) {
  metricsTables tables;
  std::size_t at = 0, field = 0;
  int pair[3] = {};
  while (true) {
    while (at < text.size() && isSpace(text[at])) ++at;
    if (at == text.size()) break;
    bool negative = text[at] == '-';
    if (negative) ++at;
    int value = 0;
    while (at < text.size() && !isSpace(text[at])) value = value * 10 + (text[at++] - '0');
    if (negative) value = -value;
    if (field < 95) {
      tables.widths[32 + field] = static_cast<int16_t>(value);
    } else {
      pair[(field - 95) % 3] = value;
      if ((field - 95) % 3 == 2) tables.kerning[pair[0]][pair[1]] = static_cast<int16_t>(value);
    }
    ++field;
  }
  if (field != 95 + 3 * 184) throw "the metrics text must hold 95 widths and 184 pairs";
  return tables;
}

constexpr metricsTables tables = parseMetrics(metricsText);

static_assert(metricsText.size() == 2563);
static_assert(tables.widths['0'] == 556 && tables.widths['@'] == 1015);
static_assert(tables.kerning['L']['\''] == -160 && tables.kerning['r']['y'] == 30);

}  // namespace

std::string_view helveticaMetrics() { return metricsText; }

int glyphWidth(unsigned char code) { return code < 128 ? tables.widths[code] : 0; }

int shownWidth(unsigned char code) { return code == '\'' ? 191 : glyphWidth(code); }

int kerning(unsigned char left, unsigned char right) {
  return left < 128 && right < 128 ? tables.kerning[left][right] : 0;
}

glyphRun glyphs(std::string_view text) {
  // Each byte adds at most ") 180 (" and an escaped byte; one slot in front is kept for
  // the "[" of a kerned array. A name is written on the stack and copied once, so a short
  // operand costs no allocation at all.
  const std::size_t bound = 10 * text.size() + 8;
  char local[256];
  std::string large;
  char* buffer = local;
  if (bound > sizeof local) {
    large.resize(bound);
    buffer = large.data();
  }
  char* out = buffer + 1;
  *out++ = '(';
  unsigned char prev = 0;
  // 64 bits: a name of a few million wide letters overflows an int, and a wrapped sum would
  // pass the layout's length check with a label far off the page.
  int64_t total = 0;
  bool kerned = false;
  for (char c : text) {
    auto b = static_cast<unsigned char>(c);
    // Bytes above 127 never come from the reader; they measure as nothing rather than
    // read outside the tables.
    int k = kerning(prev, b), w = glyphWidth(b);
    if (k != 0) {
      *out++ = ')';
      *out++ = ' ';
      out = std::to_chars(out, out + 8, -k).ptr;
      *out++ = ' ';
      *out++ = '(';
      kerned = true;
    }
    if (b == '(' || b == ')' || b == '\\') *out++ = '\\';
    *out++ = c;
    total += w + k;
    prev = b;
  }
  char* start = buffer + 1;
  if (kerned) {
    *--start = '[';
    for (char c : std::string_view(")] TJ")) *out++ = c;
  } else {
    for (char c : std::string_view(") Tj")) *out++ = c;
  }
  return {std::string(start, out), static_cast<double>(total) / 1000};
}

}  // namespace heatmap
