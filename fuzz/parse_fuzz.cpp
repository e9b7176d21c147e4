// Feeds arbitrary bytes to Parse. Beyond not crashing, every document that comes back
// must hold the matrix invariants the layout relies on. Every field of the input is also read
// as a value cell and compared with a plain reference reading, so that a wrong but clean
// value is a finding too.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <string_view>

#include "internal/heatmap/document.h"
#include "internal/heatmap/number.h"

namespace {

bool printableName(std::string_view text) {
  if (text.empty()) return false;
  for (const unsigned char byte : text) {
    if (byte < 32 || byte > 126 || byte == '#') return false;
  }
  return true;
}

bool syntacticName(std::string_view text) {
  if (text.empty()) return false;
  for (const unsigned char c : text) {
    if (!std::isalnum(c) && c != '_' && c != '.') return false;
  }
  return true;
}

void check(bool holds) {
  if (!holds) std::abort();
}

// ---- reference reading of one cell ------------------------------------------------------

bool whiteSpace(uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The code point of the well-formed UTF-8 sequence text[at, at + length), if it is one.
std::optional<uint32_t> decode(std::string_view text, size_t at, size_t length) {
  if (at + length > text.size()) return std::nullopt;
  const auto byte = [&](size_t i) { return uint32_t(static_cast<unsigned char>(text[at + i])); };
  if (length == 1) return byte(0) < 0x80 ? std::optional(byte(0)) : std::nullopt;
  static constexpr uint32_t leadMask[] = {0, 0, 0x1F, 0x0F, 0x07};
  static constexpr uint32_t leadBits[] = {0, 0, 0xC0, 0xE0, 0xF0};
  static constexpr uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if ((byte(0) & ~leadMask[length] & 0xFF) != leadBits[length]) return std::nullopt;
  uint32_t c = byte(0) & leadMask[length];
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
    c = (c << 6) | (byte(i) & 0x3F);
  }
  if (c < smallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
  return c;
}

std::string_view referenceTrim(std::string_view text) {
  for (bool trimmed = true; trimmed && !text.empty();) {
    trimmed = false;
    for (size_t length = 1; length <= 4; ++length) {
      const auto c = decode(text, 0, length);
      if (c && whiteSpace(*c)) {
        text.remove_prefix(length);
        trimmed = true;
        break;
      }
    }
  }
  for (bool trimmed = true; trimmed && !text.empty();) {
    trimmed = false;
    for (size_t length = 1; length <= 4 && length <= text.size(); ++length) {
      const auto c = decode(text, text.size() - length, length);
      if (c && whiteSpace(*c)) {
        text.remove_suffix(length);
        trimmed = true;
        break;
      }
    }
  }
  return text;
}

// What a cell reads as by the rules, spelled out with strtod and a regular expression:
// nothing for a refused cell, NaN for a missing one.
std::optional<double> referenceValue(std::string_view cell) {
  const std::string text(referenceTrim(cell));
  if (text.empty() || text == "NA" || text == "NaN") return std::nan("");
  static const std::regex number("^[+-]?(?:[0-9]+(?:[.][0-9]*)?|[.][0-9]+)(?:[Ee][+-]?[0-9]+)?$");
  if (!std::regex_match(text, number)) return std::nullopt;
  const double value = std::strtod(text.c_str(), nullptr);
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

void checkCell(std::string_view cell) {
  // The pattern matcher takes time of its own; very long cells add nothing new.
  if (cell.size() > 4096) return;
  const auto got = heatmap::cellValue(cell);
  const auto want = referenceValue(cell);
  check(got.has_value() == want.has_value());
  if (!got) return;
  if (std::isnan(*want)) {
    check(std::isnan(*got));
    return;
  }
  check(std::memcmp(&*got, &*want, sizeof(double)) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  checkCell(bytes);
  for (std::string_view rest = bytes; !rest.empty();) {
    const size_t end = std::min(rest.find_first_of(",\n"), rest.size());
    checkCell(rest.substr(0, end));
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  auto doc = heatmap::Parse(bytes);
  if (!doc) {
    check(!doc.error().Message.empty());
    return 0;
  }
  const heatmap::Matrix& m = *(*doc)->matrix;
  check((*doc)->Source.empty());
  check(!m.Rows.empty() && m.Rows.size() == m.Values.size());
  check(m.Columns.size() >= 2);
  check((*doc)->order.size() == m.Rows.size());
  check(std::set<std::string>(m.Rows.begin(), m.Rows.end()).size() == m.Rows.size());
  check(std::set<std::string>(m.Columns.begin(), m.Columns.end()).size() == m.Columns.size());
  for (const std::string& name : m.Rows) check(printableName(name));
  for (const std::string& name : m.Columns) check(syntacticName(name));
  for (const auto& row : m.Values) {
    check(row.size() == m.Columns.size());
    for (const double x : row) check(std::isfinite(x));
  }
  return 0;
}
