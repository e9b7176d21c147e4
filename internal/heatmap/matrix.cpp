// matrix.cpp: reading a CSV file into a validated matrix, row by row.
#include "internal/heatmap/matrix.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <new>
#include <string>
#include <utility>

#include "internal/heatmap/csv.h"
#include "internal/heatmap/memory.h"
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

// Heap bytes of a string of `length` bytes beyond its own object, allocator header included.
uint64_t heapOf(size_t length) { return length < 16 ? 0 : length + 1 + 16; }

// What reading has taken so far, and how far into the input it got.
struct readCost {
  uint64_t used = 0;
  size_t consumed = 0, total = 0;

  // The whole input at the rate seen so far: rows of one file are much alike.
  uint64_t projected() const {
    if (consumed == 0 || consumed >= total) return used;
    return uint64_t(double(used) * (double(total) / double(consumed)));
  }
};

// What the column names and their repair take, for a header of `fields` fields holding
// `bytes` bytes. Each name is held as a string in Columns; the repair keeps every name (made
// ones included) once in a hash set of all names and the first ones met in another, each entry
// a node of its own with the name's heap bytes, and a bucket array per set that is rehashed as
// it grows (old and new arrays held together for a moment).
uint64_t namesCost(size_t fields, size_t bytes) {
  constexpr uint64_t node = 64;      // next pointer, string, cached hash; allocator rounding
  constexpr uint64_t buckets = 24;   // per element: up to two prime-sized arrays at once
  const uint64_t perName = sizeof(std::string) + 2 * (node + buckets);
  // Names longer than a string holds in place take heap bytes, in Columns and in each set;
  // made names ("X.12345") are short enough to stay in place.
  return uint64_t(fields) * perName + 3 * (uint64_t(bytes) + 17 * uint64_t(fields)) / 2 + 4096;
}

[[nodiscard]] std::expected<std::unique_ptr<Matrix>, Error> readRows(std::string_view bytes,
                                                       memoryAllowance& allowance, readCost& cost,
                                                       const steps& progress) {
  // The header is looked at where it stands before any of it is copied: input whose line ends
  // are all carriage returns (or that is not text at all) is one record of any length, and it
  // gets its message without that record ever being held.
  csvReader reader(bytes);
  const csvReader::scan first = reader.look();
  if (first.result != csvReader::outcome::record || first.fields < 3) {
    return std::unexpected(Error(std::string(headerMessage)));
  }
  if (!first.printable) return std::unexpected(Error(std::string(headerBytesMessage)));
  const size_t width = first.fields;
  const std::string_view headerBytes = bytes.substr(0, reader.consumed());

  // The field buffers of a record count against the allowance as they grow.
  reader.limit([&](uint64_t held) { return allowance.allows(cost.used + held); });
  auto tooLarge = [&]() {
    cost.consumed = reader.consumed();
    cost.used += reader.held();
    return std::unexpected(csvTooLarge(std::max(cost.projected(), cost.used)));
  };
  auto matrix = std::make_unique<Matrix>();
  Changes& changes = matrix->Changes;
  rowNames seen(matrix->Rows);

  const double size = double(std::max<size_t>(bytes.size(), 1));
  for (bool named = false;;) {
    // A record costs far more than a look at the token.
    if (progress.cancelled()) return std::unexpected(cancelledError());
    progress.report(double(reader.consumed()) / size);
    const auto outcome = reader.next(width);
    if (outcome == csvReader::outcome::tooLarge) return tooLarge();
    if (outcome == csvReader::outcome::end) {
      if (matrix->Rows.empty()) return std::unexpected(Error(std::string(noRowsMessage)));
      progress.report(1);
      return matrix;
    }
    if (outcome == csvReader::outcome::failed) {
      return std::unexpected(Error(syntaxMessage, Error(reader.failure())));
    }

    if (!named) {
      // Only now that a data row exists are the names worth making: a header of millions of
      // fields (a file of nothing but commas) without one is refused at no cost. The names and
      // their repair are refused before they are made, the record just read held meanwhile.
      named = true;
      cost.used += namesCost(width - 1, headerBytes.size());
      cost.consumed = reader.consumed();
      csvReader header(headerBytes);
      const uint64_t headerHeld = headerBytes.size() + 1 + width * sizeof(size_t) + 64;
      if (!allowance.allows(cost.used + headerHeld + reader.held())) return tooLarge();
      if (header.next(0) != csvReader::outcome::record) {
        return std::unexpected(Error(std::string(headerMessage)));  // looked at above
      }
      matrix->Columns.reserve(width - 1);
      for (size_t i = 1; i < width; ++i) matrix->Columns.emplace_back(header.field(i));
      columnNames(matrix->Columns);
      for (size_t c = 0; c + 1 < width; ++c) {
        if (header.field(c + 1) == matrix->Columns[c]) continue;
        if (++changes.RenamedColumns <= Changes::listed) {
          changes.renamed.push_back({std::string(header.field(c + 1)), matrix->Columns[c]});
        }
      }
      // What the repair kept is Columns alone; the rest is given back.
      cost.used -= namesCost(width - 1, headerBytes.size());
      cost.used += (width - 1) * sizeof(std::string) + headerBytes.size() + 4096;
    }

    // Compare raw bytes: a row name is shown exactly as read, so names that differ
    // only in case or in spaces are different rows.
    const std::string_view name = reader.field(0);
    if (name.empty() || !printableName(name)) {
      return std::unexpected(Error("第 " + std::to_string(matrix->Rows.size() + 2) +
                                   " 行需要不含 # 的可打印 ASCII 行名。"));
    }
    // The row's values and name, and two slots of the name table.
    cost.used += (width - 1) * sizeof(double) + sizeof(std::vector<double>) + 16 +
                 sizeof(std::string) + heapOf(name.size()) + 2 * 16;
    cost.consumed = reader.consumed();
    if (!allowance.allows(cost.used + reader.held())) return tooLarge();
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
      if (*value != *value) {
        const size_t bit = (matrix->Rows.size() - 1) * (width - 1) + c;
        if (matrix->Missing.size() <= bit / 64) matrix->Missing.resize(bit / 64 + 1);
        matrix->Missing[bit / 64] |= uint64_t{1} << (bit % 64);
        if (++changes.MissingCells <= Changes::listed) {
          changes.missing.push_back({matrix->Rows.size() - 1, c});
        }
      }
    }
    if (auto done = normalize(values); !done) return std::unexpected(std::move(done.error()));
    // Only a row that normalize set to zeros is all zeros: any other has a deviation left.
    if (std::all_of(values.begin(), values.end(), [](double x) { return x == 0; }) &&
        ++changes.ConstantRows <= Changes::listed) {
      changes.constant.push_back(matrix->Rows.size() - 1);
    }
    matrix->Values.push_back(std::move(values));
  }
}

}  // namespace

Error csvTooLarge(uint64_t bytes) {
  return Error("CSV 文件过大：读取需要约 " + readableSize(bytes) + " 内存，超出本机可用内存。",
               ErrorKind::TooLarge);
}

std::expected<std::unique_ptr<Matrix>, Error> readMatrix(std::string_view bytes,
                                                         uint64_t memoryLimit,
                                                         const steps& progress) {
  if (bytes.size() >= 3 && bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  memoryAllowance allowance(memoryLimit);
  readCost cost{.total = bytes.size()};
  try {
    return readRows(bytes, allowance, cost, progress);
  } catch (const std::bad_alloc&) {
    // Less memory was there than the budget promised (other programs took it meanwhile).
    return std::unexpected(csvTooLarge(std::max(cost.projected(), cost.used)));
  }
}

}  // namespace heatmap
