// export.cpp: the checks shared by the exports.
#include "internal/heatmap/export.h"

#include <algorithm>
#include <cstdint>

#include "internal/heatmap/chart.h"
#include "internal/heatmap/file.h"
#include "internal/heatmap/memory.h"

namespace heatmap {

bool hasExtension(std::string_view path, std::string_view extension) {
  std::string_view found;
  for (size_t i = path.size(); i-- > 0;) {
    if (path[i] == '.') {
      found = path.substr(i);
      break;
    }
    if (path[i] == '/' || path[i] == '\\') break;
  }
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  return found.size() == extension.size() &&
         std::equal(found.begin(), found.end(), extension.begin(),
                    [&](char a, char b) { return lower(a) == lower(b); });
}

std::expected<void, Error> checkExportPath(const Chart& chart, std::string_view path,
                                           std::string_view extension) {
  if (!hasExtension(path, extension)) {
    return std::unexpected(Error("输出文件请使用 " + std::string(extension) + " 扩展名。"));
  }
  auto same = sameExistingFile(path, chart.source);
  if (!same) return std::unexpected(std::move(same.error()));
  if (*same) return std::unexpected(Error("输出文件不能覆盖输入文件。"));
  return {};
}

Error exportTooLarge(std::string_view format, uint64_t bytes) {
  return Error("图表过大：生成 " + std::string(format) + " 需要约 " + readableSize(bytes) +
               " 内存，超出本机可用内存。");
}

}  // namespace heatmap
