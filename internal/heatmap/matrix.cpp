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

  // Bytes of the table now, and what the next insertion takes on top while it grows it.
  uint64_t bytes() const { return slots_.size() * sizeof(slot) + 16; }
  uint64_t growth() const {
    return (count_ + 1) * 2 > slots_.size() ? 2 * slots_.size() * sizeof(slot) + 16 : 0;
  }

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

[[nodiscard]] std::expected<std::unique_ptr<Matrix>, Error> readRows(std::string_view bytes,
                                                                     memoryAllowance& allowance,
                                                                     readCost& cost,
                                                                     const steps& progress) {
  // The header is looked at where it stands before any of it is copied: input whose line ends
  // are all carriage returns (or that is not text at all) is one record of any length, and it
  // gets its message without that record ever being held.
  // The counts below follow the allocations made (blocks, their headers and rounding, buffers
  // as they grow); a tenth more covers what they leave out (the allocator's own free lists, the
  // odd small block), measured over tall, wide and flooded input.
  const auto allows = [&allowance](uint64_t bytes) { return allowance.allows(bytes + bytes / 10); };
  csvReader reader(bytes);
  const csvReader::scan first = reader.look();
  if (first.result != csvReader::outcome::record || first.fields < 3) {
    return std::unexpected(Error(std::string(headerMessage)));
  }
  if (!first.printable) return std::unexpected(Error(std::string(headerBytesMessage)));
  const size_t width = first.fields;
  const std::string_view headerBytes = bytes.substr(0, reader.consumed());

  // The field buffers of a record count against the allowance as they grow.
  reader.limit([&](uint64_t held) { return allows(cost.used + held); });
  auto matrix = std::make_unique<Matrix>();
  Changes& changes = matrix->Changes;
  rowNames seen(matrix->Rows);
  auto tooLarge = [&]() {
    cost.consumed = reader.consumed();
    cost.used +=
        reader.held() +
        uint64_t(matrix->Rows.capacity()) * (sizeof(std::string) + sizeof(std::vector<double>)) +
        seen.bytes();
    const uint64_t needed = std::max(cost.projected(), cost.used);
    return std::unexpected(csvTooLarge(needed + needed / 10));
  };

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
      // the repair's tables are budgeted as they are made, the record just read held meanwhile.
      named = true;
      cost.consumed = reader.consumed();
      csvReader header(headerBytes);
      uint64_t columns = (width - 1) * sizeof(std::string) + 16;
      uint64_t asked = 0;
      const auto fits = [&](uint64_t more) {
        asked = more;
        return allows(cost.used + columns + header.held() + reader.held() + more);
      };
      header.limit(fits);
      if (!fits(0)) return tooLarge();
      const auto read = header.next(0);
      if (read == csvReader::outcome::tooLarge) return tooLarge();
      if (read != csvReader::outcome::record) {
        return std::unexpected(Error(std::string(headerMessage)));  // looked at above
      }
      // A repaired name is the field with at most two bytes more ("X" and a final '.').
      for (size_t i = 1; i < width; ++i) columns += heapOf(header.field(i).size() + 2);
      if (!fits(0)) return tooLarge();
      matrix->Columns.reserve(width - 1);
      for (size_t i = 1; i < width; ++i) matrix->Columns.emplace_back(header.field(i));
      if (!columnNames(matrix->Columns, fits)) {
        cost.used += columns + header.held() + asked;
        return tooLarge();
      }
      for (size_t c = 0; c + 1 < width; ++c) {
        if (header.field(c + 1) == matrix->Columns[c]) continue;
        if (++changes.RenamedColumns <= Changes::listed) {
          changes.renamed.push_back({std::string(header.field(c + 1)), matrix->Columns[c]});
        }
      }
      cost.used += columns;
    }

    // Compare raw bytes: a row name is shown exactly as read, so names that differ
    // only in case or in spaces are different rows.
    const std::string_view name = reader.field(0);
    if (name.empty() || !printableName(name)) {
      return std::unexpected(Error("第 " + std::to_string(matrix->Rows.size() + 2) +
                                   " 行需要不含 # 的可打印 ASCII 行名。"));
    }
    // The row's values and name; the row lists and the name table as they grow, their old
    // and new blocks held together for a moment.
    cost.used += ((width - 1) * sizeof(double) + 8 + 15) / 16 * 16 + heapOf(name.size());
    cost.consumed = reader.consumed();
    constexpr uint64_t perRow = sizeof(std::string) + sizeof(std::vector<double>);
    const size_t capacity = matrix->Rows.capacity();
    const size_t grown =
        matrix->Rows.size() < capacity ? capacity : std::max<size_t>(64, 2 * capacity);
    // The two lists grow one after the other, so only one old block is held at a time; the
    // name table grows after them.
    const uint64_t moving = grown > capacity ? capacity * sizeof(std::string) : 0;
    const uint64_t lists = grown * perRow + std::max(moving, seen.growth()) + seen.bytes();
    if (!allows(cost.used + lists + reader.held())) {
      cost.used += lists;
      return tooLarge();
    }
    if (grown > capacity) {
      matrix->Rows.reserve(grown);
      matrix->Values.reserve(grown);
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
