// number.h: the syntax of a cell: a decimal number, NA, NaN or nothing.
#pragma once

#include <bit>
#include <cstdint>
#include <optional>
#include <string_view>

namespace heatmap {

// Held between reading a cell and standardising its row.
inline constexpr double missing = std::bit_cast<double>(uint64_t{0x7ff8000000000001});

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The cell's value, the missing marker, or nothing when the cell is not an accepted number.
std::optional<double> cellValue(std::string_view cell);

}  // namespace heatmap
