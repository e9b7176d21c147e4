// export.h: what every export of a chart checks before it writes a file.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "internal/heatmap/error.h"
#include "internal/heatmap/file.h"

namespace heatmap {

struct Chart;  // chart.h

// Refuses a path without `extension` ("输出文件请使用 .svg 扩展名。"), one that names the
// chart's own input file ("输出文件不能覆盖输入文件。") and one that can never be written (a
// folder, or a missing or read-only one: "open PATH: reason"); a failing status query is
// returned. The extension rule is hasExtension's (file.h).
[[nodiscard]] std::expected<void, Error> checkExportPath(const Chart& chart, std::string_view path,
                                                         std::string_view extension);

// The refusal of an export that would need `bytes` of memory: "图表过大：生成 SVG 需要约
// 1.2 GB 内存，超出本机可用内存。" for `format` "SVG".
Error exportTooLarge(std::string_view format, uint64_t bytes);

}  // namespace heatmap
