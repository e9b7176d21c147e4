// matrix.cpp: reading a CSV file into a validated matrix, row by row.
#include "internal/heatmap/matrix.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "internal/heatmap/csv.h"
#include "internal/heatmap/number.h"

namespace heatmap {
namespace {

constexpr std::string_view headerMessage = "CSV 需要表头、首列行名及至少两列数值。";
constexpr std::string_view headerBytesMessage = "表头仅支持不含 # 的可打印 ASCII 字符。";
constexpr std::string_view noRowsMessage = "CSV 表头下需要至少一行数据。";
constexpr std::string_view syntaxMessage = "CSV 格式有误，请检查列数和引号。";

// Header fields and row names are shown in the chart and written into the PDF as they are.
bool printableName(std::string_view text) {
  for (const unsigned char byte : text) {
    if (byte < 32 || byte > 126 || byte == '#') return false;
  }
  return true;
}

// Which row names were read, as indices into the rows with their hashes beside them, so
// that neither a second copy of the names nor a node per name is kept.
class rowNames {
 public:
  explicit rowNames(const std::vector<std::string>& rows) : rows_(rows), slots_(64) {}

  // Adds rows[index]; false if an equal name is already there.
  bool insert(size_t index) {
    const uint64_t hash = std::hash<std::string_view>()(rows_[index]);
    for (size_t at = hash & (slots_.size() - 1);; at = (at + 1) & (slots_.size() - 1)) {
      slot& s = slots_[at];
      if (s.row == 0) {
        s = {hash, index + 1};
        if (++count_ * 2 > slots_.size()) grow();
        return true;
      }
      if (s.hash == hash && rows_[s.row - 1] == rows_[index]) return false;
    }
  }

 private:
  struct slot {
    uint64_t hash = 0;
    size_t row = 0;  // index + 1; 0 for an empty slot
  };

  void grow() {
    std::vector<slot> old(slots_.size() * 2);
    old.swap(slots_);
    for (const slot& s : old) {
      if (s.row == 0) continue;
      size_t at = s.hash & (slots_.size() - 1);
      while (slots_[at].row != 0) at = (at + 1) & (slots_.size() - 1);
      slots_[at] = s;
    }
  }

  const std::vector<std::string>& rows_;
  std::vector<slot> slots_;  // a power of two, at most half full
  size_t count_ = 0;
};

}  // namespace

std::expected<std::unique_ptr<Matrix>, Error> readMatrix(std::string_view bytes) {
  if (bytes.size() >= 3 && bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  csvReader reader(bytes);

  if (reader.next(0) != csvReader::outcome::record || reader.fields() < 3) {
    return std::unexpected(Error(std::string(headerMessage)));
  }
  const size_t width = reader.fields();
  for (size_t i = 0; i < width; ++i) {
    if (!printableName(reader.field(i))) {
      return std::unexpected(Error(std::string(headerBytesMessage)));
    }
  }
  auto matrix = std::make_unique<Matrix>();
  for (size_t i = 1; i < width; ++i) matrix->Columns.emplace_back(reader.field(i));
  columnNames(matrix->Columns);

  rowNames seen(matrix->Rows);

  for (;;) {
    const auto outcome = reader.next(width);
    if (outcome == csvReader::outcome::end) {
      if (matrix->Rows.empty()) return std::unexpected(Error(std::string(noRowsMessage)));
      return matrix;
    }
    if (outcome == csvReader::outcome::failed) {
      return std::unexpected(Error(syntaxMessage, Error(reader.failure())));
    }

    // Compare raw bytes: a row name is shown exactly as read, so names that differ
    // only in case or in spaces are different rows.
    const std::string_view name = reader.field(0);
    if (name.empty() || !printableName(name)) {
      return std::unexpected(Error("第 " + std::to_string(matrix->Rows.size() + 2) +
                                   " 行需要不含 # 的可打印 ASCII 行名。"));
    }
    matrix->Rows.emplace_back(name);
    if (!seen.insert(matrix->Rows.size() - 1)) {
      return std::unexpected(Error("行名重复：" + std::string(name)));
    }

    std::vector<double> values(width - 1);
    for (size_t c = 0; c + 1 < width; ++c) {
      const auto value = cellValue(reader.field(c + 1));
      if (!value) {
        return std::unexpected(Error("行 " + std::string(name) + "，列 " + matrix->Columns[c] +
                                     " 需要有限数值或 NA。"));
      }
      values[c] = *value;
    }
    if (auto done = normalize(values); !done) return std::unexpected(std::move(done.error()));
    matrix->Values.push_back(std::move(values));
  }
}

}  // namespace heatmap
