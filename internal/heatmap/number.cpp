// number.cpp: trimming Unicode white space and reading decimal numbers exactly rounded.
#include "internal/heatmap/number.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <system_error>

namespace heatmap {
namespace {

// Every byte is compared whole: a third byte below 0x80 is no continuation, and taking
// E2 80 for U+2000 there would swallow the digit or sign that follows it.
bool isSpaceOfThreeBytes(unsigned char a, unsigned char b, unsigned char c) {
  if (a == 0xE1) return b == 0x9A && c == 0x80;  // U+1680
  if (a == 0xE2 && b == 0x80) {
    // U+2000..200A, 2028, 2029, 202F
    return (c >= 0x80 && c <= 0x8A) || c == 0xA8 || c == 0xA9 || c == 0xAF;
  }
  if (a == 0xE2) return b == 0x81 && c == 0x9F;  // U+205F
  return a == 0xE3 && b == 0x80 && c == 0x80;    // U+3000
}

// Length of the White_Space character that `text` starts with, 0 if none. Only
// well-formed UTF-8 counts: a stray byte stops the trimming.
size_t leadingSpace(std::string_view text) {
  if (text.empty()) return 0;
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  if (byte(0) == ' ' || (byte(0) >= 0x09 && byte(0) <= 0x0D)) return 1;
  if (text.size() >= 2 && byte(0) == 0xC2 && (byte(1) == 0x85 || byte(1) == 0xA0)) return 2;
  if (text.size() >= 3 && isSpaceOfThreeBytes(byte(0), byte(1), byte(2))) return 3;
  return 0;
}

size_t trailingSpace(std::string_view text) {
  const size_t n = text.size();
  if (n == 0) return 0;
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[n - i]); };
  if (byte(1) == ' ' || (byte(1) >= 0x09 && byte(1) <= 0x0D)) return 1;
  if (n >= 2 && byte(2) == 0xC2 && (byte(1) == 0x85 || byte(1) == 0xA0)) return 2;
  if (n >= 3 && isSpaceOfThreeBytes(byte(3), byte(2), byte(1))) return 3;
  return 0;
}

std::string_view trimSpace(std::string_view text) {
  while (const size_t n = leadingSpace(text)) text.remove_prefix(n);
  while (const size_t n = trailingSpace(text)) text.remove_suffix(n);
  return text;
}

// ^[+-]?(?:[0-9]+(?:[.][0-9]*)?|[.][0-9]+)(?:[Ee][+-]?[0-9]+)?$
bool numberSyntax(std::string_view text) {
  size_t i = 0;
  const size_t n = text.size();
  const auto digits = [&] {
    const size_t from = i;
    while (i < n && isDigit(text[i])) ++i;
    return i - from;
  };
  if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
  if (digits() > 0) {
    if (i < n && text[i] == '.') {
      ++i;
      digits();
    }
  } else {
    if (i >= n || text[i] != '.') return false;
    ++i;
    if (digits() == 0) return false;
  }
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  return i == n;
}

// For text in the number syntax whose value lies outside the doubles: true if it is too
// large, false if too small. The decimal exponent of the first significant digit decides.
bool tooLarge(std::string_view text) {
  constexpr int64_t clamp = int64_t{1} << 50;
  size_t i = (text.front() == '+' || text.front() == '-') ? 1 : 0;
  int64_t magnitude = 0;  // decimal exponent of the first non-zero digit, before the exponent
  bool found = false;
  for (; i < text.size() && isDigit(text[i]); ++i) {
    if (found) {
      magnitude = std::min(magnitude + 1, clamp);
    } else if (text[i] != '0') {
      found = true;
    }
  }
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && isDigit(text[i]); ++i) {
      if (found) continue;
      magnitude = std::max(magnitude - 1, -clamp);
      if (text[i] != '0') found = true;
    }
  }
  int64_t exponent = 0;
  if (i < text.size()) {  // 'e' or 'E'
    ++i;
    const bool negative = text[i] == '-';
    if (text[i] == '+' || text[i] == '-') ++i;
    for (; i < text.size(); ++i) exponent = std::min(exponent * 10 + (text[i] - '0'), clamp);
    if (negative) exponent = -exponent;
  }
  return magnitude + exponent > 0;
}

}  // namespace

std::optional<double> cellValue(std::string_view cell) {
  const std::string_view text = trimSpace(cell);
  if (text.empty() || text == "NA" || text == "NaN") return missing;
  if (!numberSyntax(text)) return std::nullopt;
  // from_chars takes no '+'; the syntax allows at most one sign.
  const std::string_view digits = text.front() == '+' ? text.substr(1) : text;
  double value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error == std::errc::result_out_of_range) {
    if (tooLarge(text)) return std::nullopt;
    return text.front() == '-' ? -0.0 : 0.0;  // below the smallest subnormal
  }
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

}  // namespace heatmap
