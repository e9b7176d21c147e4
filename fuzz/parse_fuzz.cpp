// Feeds arbitrary bytes to Parse. Beyond not crashing, every document that comes back
// must hold the matrix invariants the layout relies on.
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "internal/heatmap/document.h"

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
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
