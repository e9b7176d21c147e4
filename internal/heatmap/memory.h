// memory.h: how much memory the process may still take, so that large allocations are refused
// with a message instead of ending the process.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

namespace heatmap {

inline constexpr uint64_t noLimit = UINT64_MAX;

// What limits the process's memory, in bytes; noLimit where a limit is not set or not known.
struct memoryFacts {
  uint64_t available = noLimit;     // the system's MemAvailable
  uint64_t cgroupLimit = noLimit;   // the tightest limit of the process's cgroup and its parents
  uint64_t cgroupUsage = 0;         // that cgroup's current use
  uint64_t addressLimit = noLimit;  // RLIMIT_AS
  uint64_t addressUsed = 0;         // the process's address space now
};

// Reads the facts from the files under `root` ("/" on a real system; tests pass a folder that
// mimics proc/ and sys/fs/cgroup/): proc/meminfo, proc/self/cgroup with cgroup v2's memory.max
// and memory.current or v1's memory.limit_in_bytes and memory.usage_in_bytes, and
// proc/self/statm. RLIMIT_AS always comes from the running process.
memoryFacts readMemoryFacts(std::string_view root = "/");

// The smallest of MemAvailable, the cgroup's limit less its use and RLIMIT_AS less the address
// space in use; noLimit when none is known.
uint64_t memoryBudget(const memoryFacts& facts);

// The budget of the running process, read now.
uint64_t memoryBudget();

// Amounts up to this are always allowed under the process's budget: small work never pays for
// reading the kernel's accounts, and a process with less than this left fails anyway.
inline constexpr uint64_t smallMemory = uint64_t{16} << 20;

// A limit on memory: a set number of bytes, or (0) the process's budget, read the first time
// an amount above smallMemory is asked about and kept from then on.
class memoryAllowance {
 public:
  explicit memoryAllowance(uint64_t limit) : limit_(limit) {}

  bool allows(uint64_t bytes) {
    if (limit_ == 0 && bytes <= smallMemory) return true;
    return bytes <= limit();
  }

  uint64_t limit() {
    if (limit_ == 0) limit_ = std::max<uint64_t>(1, memoryBudget());
    return limit_;
  }

 private:
  uint64_t limit_;
};

// "12.5 GB", "850.0 MB", "3.2 KB": decimal units with one decimal, as people read sizes.
std::string readableSize(uint64_t bytes);

}  // namespace heatmap
