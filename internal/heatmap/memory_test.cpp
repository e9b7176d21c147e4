/*
 * Builds throwaway folders that mimic proc/ and sys/fs/cgroup/, then checks which numbers
 * readMemoryFacts takes from them and what memoryBudget makes of those numbers. The fixture tests
 * write files under root_ and pass that folder as the root. Other tests hand memoryBudget its
 * facts directly or read the real accounts of the running process. One test carries a budget from
 * the fake files into Parse as its MemoryLimit, to see an oversized table refused.
 */
#include "internal/heatmap/memory.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "internal/heatmap/document.h"

namespace heatmap {
namespace {

constexpr uint64_t GB = 1'000'000'000;

// A folder that stands in for "/": the proc and cgroup files a test names, nothing else.
class FakeRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X's in place, so the pattern must be a writable string, and root_
    // can take it only after the call.
    std::string pattern = ::testing::TempDir() + "spindrel-memory-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  // Paths are relative to root_. The parent folders come first because an ofstream creates a file
  // but not its folder.
  void write(const std::map<std::string, std::string>& files) {
    for (const auto& [path, text] : files) {
      std::filesystem::create_directories((root_ / path).parent_path());
      std::ofstream(root_ / path) << text;
    }
  }
  std::filesystem::path root_;
};

// MemFree differs from MemAvailable, so a number taken from the wrong line would show.
const std::string meminfo =
    "MemTotal:       65536000 kB\nMemFree:         1000000 kB\nMemAvailable:   60000000 kB\n";

TEST_F(FakeRoot, ReadsMemAvailableAndTheCgroupsOfBothVersions) {
  struct Case {
    std::string name;
    std::map<std::string, std::string> files;
    uint64_t limit, usage;
  };
  // The tightest level is the one with the least room, not simply the lowest limit: /a/b leaves 5
  // GB less 0, /a leaves 4 GB less 3 GB, so the 1 GB of /a wins and both its numbers are expected.
  // A level that says max is skipped whatever its usage.
  const Case cases[] = {
      {"no cgroup files", {{"proc/self/cgroup", "0::/user.slice/job\n"}}, noLimit, 0},
      {"v2 limit",
       {{"proc/self/cgroup", "0::/user.slice/job\n"},
        {"sys/fs/cgroup/user.slice/job/memory.max", "2000000000\n"},
        {"sys/fs/cgroup/user.slice/job/memory.current", "200000000\n"}},
       2 * GB,
       200'000'000},
      {"v2 without a limit of its own, a parent's counts",
       {{"proc/self/cgroup", "0::/user.slice/job\n"},
        {"sys/fs/cgroup/user.slice/job/memory.max", "max\n"},
        {"sys/fs/cgroup/user.slice/job/memory.current", "100\n"},
        {"sys/fs/cgroup/user.slice/memory.max", "3000000000\n"},
        {"sys/fs/cgroup/user.slice/memory.current", "1000000000\n"}},
       3 * GB,
       GB},
      {"v2 the tighter of two levels",
       {{"proc/self/cgroup", "0::/a/b\n"},
        {"sys/fs/cgroup/a/b/memory.max", "5000000000\n"},
        {"sys/fs/cgroup/a/b/memory.current", "0\n"},
        {"sys/fs/cgroup/a/memory.max", "4000000000\n"},
        {"sys/fs/cgroup/a/memory.current", "3000000000\n"}},
       4 * GB,
       3 * GB},
      {"v1 memory controller, named among others",
       {{"proc/self/cgroup", "5:cpu,cpuacct:/other\n4:memory:/docker/abc\n0::/\n"},
        {"sys/fs/cgroup/memory/docker/abc/memory.limit_in_bytes", "1073741824\n"},
        {"sys/fs/cgroup/memory/docker/abc/memory.usage_in_bytes", "73741824\n"}},
       1073741824,
       73741824},
      {"v1 inside a container: the own path is not visible, the mount's top is",
       {{"proc/self/cgroup", "4:memory:/process_api/db37\n"},
        {"sys/fs/cgroup/memory/memory.limit_in_bytes", "8000000000\n"},
        {"sys/fs/cgroup/memory/memory.usage_in_bytes", "2000000000\n"}},
       8 * GB,
       2 * GB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp has already run once for the whole test; starting each case in a new folder keeps
    // cgroup files of the case before from counting.
    TearDown();
    SetUp();
    write(c.files);
    write({{"proc/meminfo", meminfo}});
    const memoryFacts facts = readMemoryFacts(root_.string());
    // The kernel's kB is 1024 bytes, while GB in these tests is decimal.
    EXPECT_EQ(facts.available, 60'000'000 * uint64_t{1024});
    EXPECT_EQ(facts.cgroupLimit, c.limit);
    EXPECT_EQ(facts.cgroupUsage, c.usage);
  }
}

TEST(MemoryBudget, IsTheSmallestRoomLeft) {
  EXPECT_EQ(memoryBudget(memoryFacts{}), noLimit);
  EXPECT_EQ(memoryBudget({.available = 8 * GB}), 8 * GB);
  EXPECT_EQ(memoryBudget({.available = 8 * GB, .cgroupLimit = 2 * GB, .cgroupUsage = GB / 2}),
            GB + GB / 2);
  // Use above the limit must give 0; a plain unsigned subtraction would wrap to a huge budget.
  EXPECT_EQ(memoryBudget({.available = 8 * GB, .cgroupLimit = 2 * GB, .cgroupUsage = 3 * GB}), 0u);
  // The cgroup leaves 4 GB, as its usage defaults to 0, and the address space leaves 1 GB less
  // 0.25 GB, the smallest of the three.
  EXPECT_EQ(
      memoryBudget(
          {.available = 8 * GB, .cgroupLimit = 4 * GB, .addressLimit = GB, .addressUsed = GB / 4}),
      3 * GB / 4);
}

TEST(MemoryBudget, OfThisProcessIsNeitherZeroNorAboveWhatIsAvailable) {
  const memoryFacts facts = readMemoryFacts();
  EXPECT_NE(facts.available, noLimit);  // every Linux kernel since 3.14 reports it
  const uint64_t budget = memoryBudget();
  EXPECT_GT(budget, 1'000'000u);
  // memoryBudget reads the accounts again, later than facts, and available memory may have grown
  // in between; a tenth is allowed for that.
  EXPECT_LE(budget, facts.available + facts.available / 10);
}

// Inside a 2 GB cgroup the clustering guard refuses what would overrun the cgroup, although
// the machine has far more memory available.
TEST_F(FakeRoot, ClusteringGuardHonoursACgroupLimit) {
  write({{"proc/meminfo", meminfo},
         {"proc/self/cgroup", "0::/batch.slice/job\n"},
         {"sys/fs/cgroup/batch.slice/job/memory.max", "2000000000\n"},
         {"sys/fs/cgroup/batch.slice/job/memory.current", "200000000\n"}});
  // 2,000,000,000 less 200,000,000 leaves 1.8 GB. RLIMIT_AS still comes from the test process, so
  // the exact value needs at least that much address space left to it.
  const uint64_t budget = memoryBudget(readMemoryFacts(root_.string()));
  EXPECT_EQ(budget, 1'800'000'000u);
  std::string csv = "id,a,b,c,d,e,f,g,h\n";
  for (int r = 0; r < 30'000; ++r) {
    csv += 'r';
    csv += std::to_string(r);
    csv += ',';
    csv += std::to_string(r % 97);
    csv += ",1,2,3,4,5,6,";
    csv += std::to_string(r % 13);
    csv += '\n';
  }
  // The need named in the message, 3.6 GB, is twice the budget, while meminfo alone reports about
  // 61 GB.
  auto doc = Parse(csv, {.MemoryLimit = budget});
  ASSERT_FALSE(doc.has_value());
  EXPECT_EQ(doc.error().Message,
            "数据行数过多（30000 行），聚类需要约 3.6 GB 内存，超出本机可用内存。");
}

TEST(ReadableSize, OneDecimalInDecimalUnits) {
  // KB is the smallest unit, so 999 bytes are 0.999 KB and round up to 1.0.
  EXPECT_EQ(readableSize(999), "1.0 KB");
  EXPECT_EQ(readableSize(16'600'000), "16.6 MB");
  EXPECT_EQ(readableSize(12'600'000'000), "12.6 GB");
}

}  // namespace
}  // namespace heatmap
