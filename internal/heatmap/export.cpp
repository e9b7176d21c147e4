// export.cpp: the checks shared by the exports.
#include "internal/heatmap/export.h"

#include <cstdint>

#include "internal/heatmap/chart.h"
#include "internal/heatmap/file.h"
#include "internal/heatmap/memory.h"

namespace heatmap {

// The extension is tested first because it needs no file system call; the first check that fails
// decides the error.
std::expected<void, Error> checkExportPath(const Chart& chart, std::string_view path,
                                           std::string_view extension) {
  if (!hasExtension(path, extension)) {
    return std::unexpected(Error("输出文件请使用 " + std::string(extension) + " 扩展名。"));
  }
  // Files are compared by device and inode, so a link to the input is refused too, while an output
  // that does not exist yet passes.
  if (auto allowed = notTheInput(path, chart.source); !allowed) return allowed;
  // Permissions are tested on the folder, so a read-only file in a writable folder passes.
  return checkTarget(path);
}

Error exportTooLarge(std::string_view format, uint64_t bytes) {
  return Error("图表过大：生成 " + std::string(format) + " 需要约 " + readableSize(bytes) +
               " 内存，超出本机可用内存。");
}

}  // namespace heatmap
