// names.cpp: repairing header names into unique syntactic names.
#include <cstddef>
#include <cstdint>
#include <functional>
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

void columnNames(std::vector<std::string>& names) { (void)columnNames(names, {}); }

namespace {

// Heap bytes of one entry of a node-based hash table holding `name`: the node (next pointer,
// the string, its cached hash; `extra` bytes of mapped value), the allocator's header and
// rounding, and the name's own heap bytes when it is too long to stay inside the string.
uint64_t entryBytes(const std::string& name, uint64_t extra = 0) {
  const uint64_t node = (8 + sizeof(std::string) + 8 + extra + 8 + 15) / 16 * 16;
  const uint64_t text = name.size() < 16 ? 0 : (name.size() + 1 + 8 + 15) / 16 * 16;
  return node + text;
}

// Bucket arrays of a table that holds `size` entries after one more insertion, and, when that
// insertion makes it rehash, the old array too, for the moment both are held.
template <typename Table>
uint64_t bucketBytes(const Table& table) {
  const uint64_t now = table.bucket_count() * sizeof(void*);
  if (double(table.size() + 1) <= table.max_load_factor() * double(table.bucket_count())) {
    return now;
  }
  return now + 2 * now + 64;
}

}  // namespace

bool columnNames(std::vector<std::string>& names,
                 const std::function<bool(uint64_t bytes)>& allows) {
  // What the tables take so far, beyond `names` itself; asked about every so many entries,
  // with room for the entries until the next question.
  constexpr size_t every = 1024;
  uint64_t entries = 0;
  std::unordered_set<std::string> all;
  std::unordered_set<std::string> met;
  std::unordered_map<std::string, uint64_t> nextSuffix;
  const auto fits = [&](size_t step, uint64_t perEntry) {
    if (!allows || step % every != 0) return true;
    const uint64_t ahead = every * perEntry;
    return allows(entries + ahead + bucketBytes(all) + bucketBytes(met) + bucketBytes(nextSuffix));
  };

  for (size_t i = 0; i < names.size(); ++i) {
    std::string& name = names[i];
    std::string repaired;
    // "X" in front and '.' after it at most: the name never grows while it is made.
    repaired.reserve(name.size() + 2);
    if (!startsName(name)) repaired.push_back('X');
    for (size_t at = 0; at < name.size();) {
      if (nameByte(static_cast<unsigned char>(name[at]))) {
        repaired.push_back(name[at++]);
      } else {
        repaired.push_back('.');
        at += characterLength(std::string_view(name).substr(at));
      }
    }
    if (reserved(repaired)) repaired.push_back('.');
    name = std::move(repaired);
    if (!fits(i, entryBytes(name) + 32)) return false;
    if (all.insert(name).second) entries += entryBytes(name);
  }

  // Per repeated name, the first suffix not yet known to be taken. Suffixes only ever
  // join `all`, so resuming there finds what counting from 1 again would find.
  for (size_t i = 0; i < names.size(); ++i) {
    std::string& name = names[i];
    if (!fits(i, 2 * entryBytes(name, 8) + 32)) return false;
    if (met.insert(name).second) {
      entries += entryBytes(name);
      continue;
    }
    auto [slot, made] = nextSuffix.try_emplace(name, 1);
    if (made) entries += entryBytes(name, 8);
    uint64_t& suffix = slot->second;
    std::string candidate;
    for (;; ++suffix) {
      candidate = name + "." + std::to_string(suffix);
      if (!all.contains(candidate)) break;
    }
    ++suffix;
    entries += entryBytes(candidate);
    all.insert(candidate);
    name = std::move(candidate);
  }
  return true;
}

}  // namespace heatmap
