// budget_test.cpp: the process's memory budget is read and consulted when no limit is given.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "internal/heatmap/document.h"

namespace heatmap {
namespace {

// A child process whose address space is capped 256 MB above what it uses has a budget of
// about that: a file of 1 GB is refused by its own size before a byte is read. Were the
// budget ignored, the read's failed allocation would name another size.
TEST(DefaultBudget, OpenRefusesAFileBeyondTheBudgetByItsSize) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves more address space than any cap";
#else
  const std::string path = ::testing::TempDir() + "budget-" + std::to_string(::getpid()) + ".csv";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, 1'000'000'000), 0);  // sparse: nothing is written to the disk
  ::close(fd);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    long pages = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
      std::fclose(statm);
    }
    const rlim_t used = rlim_t(pages) * rlim_t(::sysconf(_SC_PAGE_SIZE));
    rlimit cap{};
    if (pages == 0 || getrlimit(RLIMIT_AS, &cap) != 0) _exit(3);
    cap.rlim_cur = used + (256u << 20);
    if (setrlimit(RLIMIT_AS, &cap) != 0) _exit(3);
    auto opened = Open(path);
    _exit(!opened && opened.error().Message ==
                         "CSV 文件过大：读取需要约 1.0 GB 内存，超出本机可用内存。"
              ? 0
              : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  std::remove(path.c_str());
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

}  // namespace
}  // namespace heatmap
