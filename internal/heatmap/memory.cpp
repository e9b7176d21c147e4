// memory.cpp: the memory the process may still take, from the kernel's own accounts.
#include "internal/heatmap/memory.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <optional>
#include <utility>

#include "internal/heatmap/file.h"

namespace heatmap {
namespace {

// A small file of the proc or cgroup file system, or nothing when it cannot be read. Those
// files report no size; they are read as any stream is, up to a limit far above their size.
std::optional<std::string> readSmall(const std::string& path) {
  constexpr uint64_t limit = 65536;
  auto bytes = readFile(path, {.allows = [](uint64_t n) { return n <= limit; },
                               .stream = [] { return limit; },
                               .tooLarge = [](uint64_t) { return Error(std::string()); }});
  if (!bytes) return std::nullopt;
  return std::string(bytes->view());
}

// The decimal number at the start of `text` after blanks; nothing when there is none.
std::optional<uint64_t> leadingNumber(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end == text.data()) return std::nullopt;
  return value;
}

std::optional<uint64_t> fileNumber(const std::string& path) {
  const auto text = readSmall(path);
  if (!text) return std::nullopt;
  // cgroup v2 writes "max" for no limit.
  if (text->starts_with("max")) return noLimit;
  return leadingNumber(*text);
}

std::string joined(std::string_view root, std::string_view path) {
  std::string out(root);
  if (!out.empty() && out.back() != '/') out += '/';
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  out += path;
  return out;
}

// The cgroup folder of the controller from /proc/self/cgroup: the v2 line "0::/path" when
// `v1Controller` is empty, otherwise the v1 line whose controller list names it.
std::optional<std::string> cgroupPath(std::string_view table, std::string_view v1Controller) {
  while (!table.empty()) {
    const size_t end = std::min(table.find('\n'), table.size());
    const std::string_view line = table.substr(0, end);
    table.remove_prefix(std::min(end + 1, table.size()));
    const size_t first = line.find(':');
    const size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
    if (second == std::string_view::npos) continue;
    const std::string_view controllers = line.substr(first + 1, second - first - 1);
    const std::string_view path = line.substr(second + 1);
    if (v1Controller.empty()) {
      if (line.substr(0, first) == "0" && controllers.empty()) return std::string(path);
      continue;
    }
    for (std::string_view rest = controllers; !rest.empty();) {
      const size_t comma = std::min(rest.find(','), rest.size());
      if (rest.substr(0, comma) == v1Controller) return std::string(path);
      rest.remove_prefix(std::min(comma + 1, rest.size()));
    }
  }
  return std::nullopt;
}

// Every cgroup from the process's own up to the top constrains it; the tightest one, the
// smallest limit less use, is the one that counts. Inside a container the path named in
// /proc/self/cgroup is often not visible, and the levels that are visible are the container's.
void tightestCgroup(memoryFacts& facts, const std::string& mount, std::string path,
                    std::string_view limitFile, std::string_view usageFile) {
  for (;;) {
    const std::string folder = joined(mount, path);
    const auto limit = fileNumber(joined(folder, limitFile));
    if (limit && *limit != noLimit) {
      const uint64_t usage = fileNumber(joined(folder, usageFile)).value_or(0);
      const uint64_t room = *limit > usage ? *limit - usage : 0;
      const uint64_t best =
          facts.cgroupLimit > facts.cgroupUsage ? facts.cgroupLimit - facts.cgroupUsage : 0;
      if (room < best) {
        facts.cgroupLimit = *limit;
        facts.cgroupUsage = usage;
      }
    }
    while (!path.empty() && path.back() == '/') path.pop_back();
    if (path.empty()) break;
    path.erase(path.rfind('/') == std::string::npos ? 0 : path.rfind('/'));
  }
}

}  // namespace

memoryFacts readMemoryFacts(std::string_view root) {
  memoryFacts facts;
  if (const auto meminfo = readSmall(joined(root, "proc/meminfo"))) {
    const size_t at = meminfo->find("MemAvailable:");
    if (at != std::string::npos) {
      if (const auto kib = leadingNumber(std::string_view(*meminfo).substr(at + 13))) {
        facts.available = *kib * 1024;
      }
    }
  }

  if (const auto table = readSmall(joined(root, "proc/self/cgroup"))) {
    if (const auto path = cgroupPath(*table, "")) {
      for (const char* mount : {"sys/fs/cgroup", "sys/fs/cgroup/unified"}) {
        tightestCgroup(facts, joined(root, mount), *path, "memory.max", "memory.current");
      }
    }
    if (const auto path = cgroupPath(*table, "memory")) {
      tightestCgroup(facts, joined(root, "sys/fs/cgroup/memory"), *path, "memory.limit_in_bytes",
                     "memory.usage_in_bytes");
    }
  }

  struct rlimit limit {};
  if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    facts.addressLimit = uint64_t(limit.rlim_cur);
    const long page = ::sysconf(_SC_PAGE_SIZE);
    if (const auto statm = readSmall(joined(root, "proc/self/statm")); statm && page > 0) {
      facts.addressUsed = leadingNumber(*statm).value_or(0) * uint64_t(page);
    }
  }
  return facts;
}

uint64_t memoryBudget(const memoryFacts& facts) {
  auto room = [](uint64_t limit, uint64_t used) {
    if (limit == noLimit) return noLimit;
    return limit > used ? limit - used : 0;
  };
  return std::min({facts.available, room(facts.cgroupLimit, facts.cgroupUsage),
                   room(facts.addressLimit, facts.addressUsed)});
}

uint64_t memoryBudget() { return memoryBudget(readMemoryFacts()); }

// to_chars keeps the point under any process locale (the studio runs under the user's).
std::string readableSize(uint64_t bytes) {
  const auto [value, unit] = bytes >= 1'000'000'000 ? std::pair{double(bytes) / 1e9, " GB"}
                             : bytes >= 1'000'000   ? std::pair{double(bytes) / 1e6, " MB"}
                                                    : std::pair{double(bytes) / 1e3, " KB"};
  char text[32];
  char* end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 1).ptr;
  return std::string(text, end) + unit;
}

}  // namespace heatmap
