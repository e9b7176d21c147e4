// matrix.h: reading a CSV file into a validated, row-standardised matrix.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/heatmap/error.h"
#include "internal/heatmap/steps.h"

namespace heatmap {

// What reading did to the data beyond standardising it, so that the user can learn of it.
// It is counted while reading and never changes how anything is read.
struct Changes {
  static constexpr size_t listed = 10;  // how many of each kind are kept by name

  struct cell {
    size_t row = 0, column = 0;  // indices into Rows and Columns
    friend bool operator==(const cell&, const cell&) = default;
  };
  struct rename {
    std::string before, after;  // the header field and the column's name
    friend bool operator==(const rename&, const rename&) = default;
  };

  size_t MissingCells = 0;    // empty, NA or NaN cells, counted as the row's mean
  size_t ConstantRows = 0;    // rows without variance (or under two values), made all zeros
  size_t RenamedColumns = 0;  // header fields repaired or made unique
  std::vector<cell> missing;  // the first `listed` of each, in file order
  std::vector<size_t> constant;
  std::vector<rename> renamed;

  bool any() const { return MissingCells + ConstantRows + RenamedColumns > 0; }
};

struct Matrix {
  std::vector<std::string> Rows;            // row names in file order, exactly as read
  std::vector<std::string> Columns;         // repaired, unique column names
  std::vector<std::vector<double>> Values;  // one standardised row per row name
  heatmap::Changes Changes;                 // what reading changed on the way
  // Which cells were missing before standardising made them the row's mean: one bit per
  // cell, row by row (bit row * columns + column), up to the last row that had one; empty
  // when none had.
  std::vector<uint64_t> Missing;

  bool isMissing(size_t row, size_t column) const {
    const size_t bit = row * Columns.size() + column;
    return bit / 64 < Missing.size() && (Missing[bit / 64] >> (bit % 64)) & 1;
  }
};

// Reads, validates and standardises the CSV bytes. Fails with the first problem
// found, in file order, and returns nothing partial. The matrix may take `memoryLimit` bytes
// (0: the process's memory budget); beyond that, or when an allocation fails, reading stops
// with "CSV 文件过大：读取需要约 X MB 内存，超出本机可用内存。", X being what the whole file
// would take at the rate seen so far. Looks at `progress`'s token before each record and
// reports the share of the bytes read.
[[nodiscard]] std::expected<std::unique_ptr<Matrix>, Error> readMatrix(std::string_view bytes,
                                                                       uint64_t memoryLimit = 0,
                                                                       const steps& progress = {});

// The reader's refusal of input that needs `bytes` of memory.
Error csvTooLarge(uint64_t bytes);

// Repairs header names in place into unique syntactic names (S1 -> S1, 1 -> X1, A A -> A A.1).
void columnNames(std::vector<std::string>& names);
// The same within a budget: `allows` hears, every so often, the bytes the repair's own tables
// would then hold; on a refusal the repair stops and returns false, the names half made.
[[nodiscard]] bool columnNames(std::vector<std::string>& names,
                               const std::function<bool(uint64_t bytes)>& allows);

// Standardises one row in place to its sample z-score; missing values (NaN) become 0.
// Fails with "数值超出支持范围。" when a squared deviation or the sum of squares overflows.
[[nodiscard]] std::expected<void, Error> normalize(std::vector<double>& row);

}  // namespace heatmap
