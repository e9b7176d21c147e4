// names.cpp: repairing header names into unique syntactic names.
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "internal/heatmap/matrix.h"
#include "internal/heatmap/number.h"

namespace heatmap {
namespace {

constexpr std::string_view reservedWords =
    " if else repeat while function for in next break TRUE FALSE NULL Inf NaN NA NA_integer_ "
    "NA_real_ NA_complex_ NA_character_ ";

bool reserved(std::string_view name) {
  if (name.empty()) return false;
  for (size_t at = reservedWords.find(name); at != std::string_view::npos;
       at = reservedWords.find(name, at + 1)) {
    if (reservedWords[at - 1] == ' ' && reservedWords[at + name.size()] == ' ') return true;
  }
  return false;
}

bool nameByte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(c) || c == '_' || c == '.';
}

// ^[a-zA-Z]|^[.]([^0-9]|$)
bool startsName(std::string_view name) {
  if (name.empty()) return false;
  const unsigned char c = name[0];
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return c == '.' && (name.size() == 1 || !isDigit(name[1]));
}

// Bytes in the UTF-8 character at the start of `text`; a malformed byte is a character
// of its own, as the pattern matcher steps over it.
size_t characterLength(std::string_view text) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const auto continuation = [&](size_t i) { return i < text.size() && (byte(i) & 0xC0) == 0x80; };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return continuation(1) ? 2 : 1;
  if (lead >= 0xE0 && lead <= 0xEF) {
    if (!continuation(1) || !continuation(2)) return 1;
    if (lead == 0xE0 && byte(1) < 0xA0) return 1;   // overlong
    if (lead == 0xED && byte(1) >= 0xA0) return 1;  // surrogate
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    if (!continuation(1) || !continuation(2) || !continuation(3)) return 1;
    if (lead == 0xF0 && byte(1) < 0x90) return 1;   // overlong
    if (lead == 0xF4 && byte(1) >= 0x90) return 1;  // beyond U+10FFFF
    return 4;
  }
  return 1;
}

}  // namespace

void columnNames(std::vector<std::string>& names) {
  std::unordered_set<std::string> all;
  for (std::string& name : names) {
    std::string repaired = startsName(name) ? "" : "X";
    for (size_t i = 0; i < name.size();) {
      if (nameByte(static_cast<unsigned char>(name[i]))) {
        repaired.push_back(name[i++]);
      } else {
        repaired.push_back('.');
        i += characterLength(std::string_view(name).substr(i));
      }
    }
    if (reserved(repaired)) repaired.push_back('.');
    name = std::move(repaired);
    all.insert(name);
  }

  std::unordered_set<std::string> met;
  // Per repeated name, the first suffix not yet known to be taken. Suffixes only ever
  // join `all`, so resuming there finds what counting from 1 again would find.
  std::unordered_map<std::string, uint64_t> nextSuffix;
  for (std::string& name : names) {
    if (met.insert(name).second) continue;
    uint64_t& suffix = nextSuffix.try_emplace(name, 1).first->second;
    std::string candidate;
    for (;; ++suffix) {
      candidate = name + "." + std::to_string(suffix);
      if (!all.contains(candidate)) break;
    }
    ++suffix;
    all.insert(candidate);
    name = std::move(candidate);
  }
}

}  // namespace heatmap
