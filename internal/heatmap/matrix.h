// matrix.h: reading a CSV file into a validated, row-standardised matrix.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/heatmap/error.h"

namespace heatmap {

struct Matrix {
  std::vector<std::string> Rows;            // row names in file order, exactly as read
  std::vector<std::string> Columns;         // repaired, unique column names
  std::vector<std::vector<double>> Values;  // one standardised row per row name
};

// Reads, validates and standardises the CSV bytes. Fails with the first problem
// found, in file order, and returns nothing partial. The matrix may take `memoryLimit` bytes
// (0: the process's memory budget); beyond that, or when an allocation fails, reading stops
// with "CSV 文件过大：读取需要约 X MB 内存，超出本机可用内存。", X being what the whole file
// would take at the rate seen so far.
[[nodiscard]] std::expected<std::unique_ptr<Matrix>, Error> readMatrix(std::string_view bytes,
                                                                       uint64_t memoryLimit = 0);

// The reader's refusal of input that needs `bytes` of memory.
Error csvTooLarge(uint64_t bytes);

// Repairs header names in place into unique syntactic names (S1 -> S1, 1 -> X1, A A -> A A.1).
void columnNames(std::vector<std::string>& names);

// Standardises one row in place to its sample z-score; missing values (NaN) become 0.
// Fails with "数值超出支持范围。" when a squared deviation or the sum of squares overflows.
[[nodiscard]] std::expected<void, Error> normalize(std::vector<double>& row);

}  // namespace heatmap
