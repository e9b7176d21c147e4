// Runs the built program as a user would and checks its streams and exit status byte for byte.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/file_contents.h"

extern char** environ;

namespace {

const std::string data = SPINDREL_TESTDATA;
const std::string usage = "用法：SpindrelGUI.exe input.csv output.pdf\n";

struct outcome {
  int status = -1;
  std::string out, err;
};

// A scratch folder per test, so that the tests may run side by side.
class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "spindrel-cli-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    streams_ = dir_ / "streams";
    std::filesystem::create_directory(streams_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // How the program's standard output and error are connected: to files the test reads, to
  // pipes whose reading end is already closed, or not at all.
  enum class streams { files, brokenPipes, closed };

  outcome run(const std::vector<std::string>& args, const std::string& cwd = {},
              streams connected = streams::files) {
    std::vector<char*> argv = {const_cast<char*>(SPINDREL_BINARY)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const std::string out = streams_ / "stdout", err = streams_ / "stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input_ >= 0) {
      posix_spawn_file_actions_adddup2(&actions, input_, 0);
    } else {
      posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    int pipes[2][2] = {{-1, -1}, {-1, -1}};
    if (connected == streams::files) {
      posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                       0600);
      posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                       0600);
    } else if (connected == streams::brokenPipes) {
      for (int stream : {1, 2}) {
        EXPECT_EQ(pipe2(pipes[stream - 1], O_CLOEXEC), 0);
        ::close(pipes[stream - 1][0]);  // nobody will ever read
        posix_spawn_file_actions_adddup2(&actions, pipes[stream - 1][1], stream);
      }
    } else {
      posix_spawn_file_actions_addclose(&actions, 1);
      posix_spawn_file_actions_addclose(&actions, 2);
    }
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    pid_t child;
    outcome result;
    const int spawned =
        posix_spawn(&child, SPINDREL_BINARY, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    for (auto& ends : pipes) {
      if (ends[1] >= 0) ::close(ends[1]);
    }
    EXPECT_EQ(spawned, 0) << std::strerror(spawned);
    if (spawned != 0) return result;
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    result.out = contents(out);
    result.err = contents(err);
    return result;
  }

  std::filesystem::path dir_, streams_;
  int input_ = -1;  // the program's standard input when set; /dev/null otherwise
};

TEST_F(Program, PrintsTheHelpLine) {
  for (const std::string arg : {"-h", "--help"}) {
    SCOPED_TRACE(arg);
    const outcome got = run({arg});
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.out, "SpindrelGUI.exe input.csv output.pdf\n");
    EXPECT_EQ(got.err, "");
  }
}

TEST_F(Program, RejectsEveryOtherShapeOfArguments) {
  const std::string csv = data + "/small.csv", pdf = (dir_ / "out.pdf").string();
  const std::vector<std::vector<std::string>> cases = {
      {"-h", pdf},
      {"-H"},
      {"-help"},
      {"/?"},
      {"--HELP"},
      {"--help", "--help"},
      {csv},  // one file alone does not start the studio
      {csv, pdf, pdf},
      {"", pdf},
      {"-" + csv, pdf},
      {csv, "-out.pdf"},
      {"-", "-"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const outcome got = run(args);
    EXPECT_EQ(got.status, 2);
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(got.err, usage);
  }
  EXPECT_FALSE(std::filesystem::exists(pdf));
}

TEST_F(Program, ReportsEveryInputErrorAndLeavesTheOutputAlone) {
  struct Case {
    std::string input, message;
  };
  const Case cases[] = {
      {data + "/missing.csv", "open " + data + "/missing.csv: " + std::strerror(ENOENT)},
      {data, "read " + data + ": " + std::strerror(EISDIR)},
      {data + "/header_short.csv", "CSV 需要表头、首列行名及至少两列数值。"},
      {data + "/header_hash.csv", "表头仅支持不含 # 的可打印 ASCII 字符。"},
      {data + "/header_only.csv", "CSV 表头下需要至少一行数据。"},
      {data + "/field_count.csv",
       "CSV 格式有误，请检查列数和引号。record on line 2: wrong number of fields"},
      {data + "/bare_quote.csv",
       "CSV 格式有误，请检查列数和引号。parse error on line 4, column 5: bare \" in "
       "non-quoted-field"},
      {data + "/row_name_empty.csv", "第 3 行需要不含 # 的可打印 ASCII 行名。"},
      {data + "/row_name_repeated.csv", "行名重复：G1"},
      {data + "/cell.csv", "行 G2，列 X1 需要有限数值或 NA。"},
      {data + "/out_of_range.csv", "数值超出支持范围。"},
  };
  const std::filesystem::path pdf = dir_ / "out.pdf";
  std::ofstream(pdf) << "old";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const outcome got = run({c.input, pdf.string()});
    EXPECT_EQ(got.status, 2);
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(got.err, c.message + "\n");
  }
  EXPECT_EQ(contents(pdf), "old");
  // Nothing else appeared beside the output: no temporary file is left behind.
  size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir_)) ++entries;
  EXPECT_EQ(entries, 2u);  // out.pdf and the streams folder
}

TEST_F(Program, ConvertsAndPrintsThePathAsTyped) {
  std::filesystem::copy_file(data + "/small.csv", dir_ / "in.csv");
  const outcome got = run({"in.csv", "out.PDF"}, dir_.string());
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.out, "已生成。 out.PDF\n");
  EXPECT_EQ(got.err, "");
  EXPECT_EQ(contents(dir_ / "out.PDF").substr(0, 9), "%PDF-1.4\n");

  // An existing output is replaced whole.
  std::ofstream(dir_ / "old.pdf") << "old";
  EXPECT_EQ(run({"in.csv", "old.pdf"}, dir_.string()).status, 0);
  EXPECT_EQ(contents(dir_ / "old.pdf").substr(0, 9), "%PDF-1.4\n");
}

TEST_F(Program, ReportsLayoutAndWriterErrors) {
  std::ofstream(dir_ / "long.csv") << "id,a,b\n000000000000,1,2\nx,2,1\n";
  // Wide enough that a sum of widths in 32 bits wraps to a negative one and passes the check.
  std::ofstream(dir_ / "huge.csv") << "id,a,b\n" << std::string(7'000'000, '0') << ",1,2\nx,2,1\n";
  std::filesystem::copy_file(data + "/small.csv", dir_ / "in.csv");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"long.csv", "out.pdf"}, "行名过长，8 英寸画布没有足够空间绘制聚类树。"},
      {{"huge.csv", "out.pdf"}, "行名过长，8 英寸画布没有足够空间绘制聚类树。"},
      {{"in.csv", ""}, "输出文件请使用 .pdf 扩展名。"},
      {{"in.csv", "out.png"}, "输出文件请使用 .pdf 扩展名。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const outcome got = run(c.args, dir_.string());
    EXPECT_EQ(got.status, 2);
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(got.err, c.message + "\n");
  }
  // A folder that is not there, or a folder in the file's place: the system's error, about the
  // path as given, found before the file is built.
  const outcome missing = run({"in.csv", "missing/out.pdf"}, dir_.string());
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err, std::string("open missing/out.pdf: ") + std::strerror(ENOENT) + "\n");
  std::filesystem::create_directory(dir_ / "adir.pdf");
  const outcome folder = run({"in.csv", "adir.pdf"}, dir_.string());
  EXPECT_EQ(folder.status, 2);
  EXPECT_EQ(folder.err, std::string("open adir.pdf: ") + std::strerror(EISDIR) + "\n");

  // The input itself, however spelled, is never overwritten.
  std::filesystem::copy_file(dir_ / "in.csv", dir_ / "in.pdf");
  std::filesystem::create_symlink("in.pdf", dir_ / "link.pdf");
  const std::string before = contents(dir_ / "in.pdf");
  const outcome got = run({"./in.pdf", "link.pdf"}, dir_.string());
  EXPECT_EQ(got.status, 2);
  EXPECT_EQ(got.err, "输出文件不能覆盖输入文件。\n");
  EXPECT_EQ(contents(dir_ / "in.pdf"), before);
}

// A reader that went away (`spindrel in.csv out.pdf | true`) or a stream closed outright only
// makes the program's writes fail: it still converts, and the status tells the outcome.
TEST_F(Program, ClosedStandardStreamsOnlyLoseTheText) {
  std::filesystem::copy_file(data + "/small.csv", dir_ / "in.csv");
  for (const streams connected : {streams::brokenPipes, streams::closed}) {
    SCOPED_TRACE(connected == streams::closed ? "closed" : "broken pipes");
    std::filesystem::remove(dir_ / "out.pdf");
    EXPECT_EQ(run({"in.csv", "out.pdf"}, dir_.string(), connected).status, 0);
    EXPECT_EQ(contents(dir_ / "out.pdf").substr(0, 9), "%PDF-1.4\n");
    EXPECT_EQ(run({"--help"}, dir_.string(), connected).status, 0);
    EXPECT_EQ(run({"missing.csv", "out.pdf"}, dir_.string(), connected).status, 2);
    EXPECT_EQ(run({"in.csv"}, dir_.string(), connected).status, 2);
  }
}

// Input from a pipe (`generate | spindrel /dev/stdin out.pdf`) converts like a file.
TEST_F(Program, ReadsSmallDataFromStandardInput) {
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  const std::string csv = contents(data + "/small.csv");
  ASSERT_EQ(write(ends[1], csv.data(), csv.size()), ssize_t(csv.size()));  // within a pipe's room
  close(ends[1]);
  input_ = ends[0];
  const outcome got = run({"/dev/stdin", "out.pdf"}, dir_.string());
  close(ends[0]);
  EXPECT_EQ(got.status, 0) << got.err;
  EXPECT_EQ(got.out, "已生成。 out.pdf\n");
  EXPECT_EQ(contents(dir_ / "out.pdf").substr(0, 9), "%PDF-1.4\n");
}

// Under a 1 GB address space, input that would need more is refused with a message (status
// 2) instead of aborting: ten million commas, and an input without an end.
// Under a cap of 1 GB or 2 GB of address space, every input that would take more ends with a
// message and status 2: a comma flood with a data row, endless devices (read only up to a share
// of the budget), a file whose line ends are all carriage returns (looked at in place) and a
// flood without a data row (no names made).
TEST_F(Program, RefusesInputTooLargeForTheMemoryLeft) {
  if (SPINDREL_SANITIZED) GTEST_SKIP() << "the address sanitizer cannot run under a cap";
  {
    std::ofstream flood(dir_ / "flood.csv");
    flood << std::string(10'000'000, ',') << "\nr";
    for (int i = 0; i < 10'000'000; ++i) flood << ",1";
  }
  std::ofstream(dir_ / "bare.csv") << std::string(10'000'000, ',');
  {
    // 300 MB of short lines, each ended by a carriage return only: one record of them all.
    std::ofstream mac(dir_ / "mac.csv");
    const std::string line = "id,a,b\r";
    for (int i = 0; i < 300'000'000 / int(line.size()); ++i) mac << line;
  }
  const std::string tooLarge = "CSV 文件过大：读取需要约 ";
  // The flood's names fit in 2 GB; its ten million tracks do not, and the chart says so.
  const std::string chartTooLarge = "图表过大：";
  const struct {
    std::string input, starts, orStarts;
  } cases[] = {{"flood.csv", tooLarge, chartTooLarge},
               {"/dev/zero", tooLarge, tooLarge},
               {"/dev/urandom", tooLarge, tooLarge},
               {"mac.csv", "表头仅支持不含 # 的可打印 ASCII 字符。\n", ""},
               {"bare.csv", "CSV 表头下需要至少一行数据。\n", ""}};
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_AS, &before), 0);
  for (const rlim_t gigabytes : {1, 2}) {
    const rlimit cap{.rlim_cur = gigabytes << 30, .rlim_max = before.rlim_max};
    for (const auto& c : cases) {
      SCOPED_TRACE(c.input + " under " + std::to_string(gigabytes) + " GB");
      // The child inherits the cap; this process gets its own back before it checks anything.
      ASSERT_EQ(setrlimit(RLIMIT_AS, &cap), 0);
      const outcome got = run({c.input, "out.pdf"}, dir_.string());
      ASSERT_EQ(setrlimit(RLIMIT_AS, &before), 0);
      EXPECT_EQ(got.status, 2);
      EXPECT_TRUE(got.err.starts_with(c.starts) ||
                  (!c.orStarts.empty() && got.err.starts_with(c.orStarts)))
          << got.err;
      if (c.starts == tooLarge) {
        EXPECT_TRUE(got.err.ends_with(" 内存，超出本机可用内存。\n")) << got.err;
      }
      EXPECT_FALSE(std::filesystem::exists(dir_ / "out.pdf"));
    }
  }
}

// SIGINT or SIGTERM that comes the moment a temporary name appears in the folder leaves no
// temporary file behind, for a new target and for one that is replaced.
TEST_F(Program, AnInterruptedSaveLeavesNothingBehind) {
  std::filesystem::copy_file(data + "/small.csv", dir_ / "in.csv");
  for (const int signal : {SIGINT, SIGTERM}) {
    for (const bool replacing : {false, true}) {
      SCOPED_TRACE("signal " + std::to_string(signal) + (replacing ? ", replacing" : ", new"));
      std::filesystem::remove(dir_ / "out.pdf");
      if (replacing) std::ofstream(dir_ / "out.pdf") << "old";
      const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
      ASSERT_GE(watch, 0);
      ASSERT_GE(inotify_add_watch(watch, dir_.c_str(), IN_CREATE | IN_MOVED_TO), 0);
      std::vector<char*> argv = {const_cast<char*>(SPINDREL_BINARY), const_cast<char*>("in.csv"),
                                 const_cast<char*>("out.pdf"), nullptr};
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      posix_spawn_file_actions_addchdir_np(&actions, dir_.c_str());
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
      pid_t child;
      ASSERT_EQ(posix_spawn(&child, SPINDREL_BINARY, &actions, nullptr, argv.data(), environ), 0);
      posix_spawn_file_actions_destroy(&actions);
      // Waits for a temporary name, or for the program to end without one.
      bool signalled = false;
      for (int status = 0; !signalled && waitpid(child, &status, WNOHANG) == 0;) {
        alignas(inotify_event) char events[4096];
        const ssize_t n = ::read(watch, events, sizeof events);
        for (ssize_t at = 0; at < n;) {
          const auto* event = reinterpret_cast<const inotify_event*>(events + at);
          if (event->len > 0 && std::string_view(event->name).starts_with(".rondel-")) {
            ::kill(child, signal);
            signalled = true;
          }
          at += ssize_t(sizeof(inotify_event) + event->len);
        }
        if (n <= 0) std::this_thread::yield();
      }
      ::close(watch);
      int status = 0;
      waitpid(child, &status, 0);
      for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
        EXPECT_FALSE(entry.path().filename().string().starts_with(".rondel-")) << entry.path();
      }
    }
  }
}

// Without arguments the program loads the studio module and opens its window; it stays up
// until it is closed.
TEST(Studio, StartsWithoutArguments) {
  if (!SPINDREL_WITH_STUDIO)
    GTEST_SKIP() << "the sanitised build leaves out the studio, whose Qt is not "
                    "sanitised; the release build runs it";
  char* argv[] = {const_cast<char*>(SPINDREL_BINARY), nullptr};
  std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=/tmp"};
  for (char** e = environ; *e; ++e) {
    if (std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0) env.emplace_back(*e);
  }
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t child;
  ASSERT_EQ(posix_spawn(&child, SPINDREL_BINARY, &actions, nullptr, argv, envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  pid_t ended = 0;
  for (int i = 0; i < 30 && ended == 0; ++i) {
    usleep(50000);
    ended = waitpid(child, &status, WNOHANG);
  }
  EXPECT_EQ(ended, 0) << "the studio ended at once with status " << WEXITSTATUS(status);
  if (ended == 0) {
    kill(child, SIGTERM);
    waitpid(child, &status, 0);
  }
}

}  // namespace
