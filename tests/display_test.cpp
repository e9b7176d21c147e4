// The program started without arguments where no window can open: one line of its own on
// standard error and status 1, never Qt's abort.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/file_contents.h"

extern char** environ;

namespace {

const std::string noDisplay =
    "无法打开桌面窗口：没有可用的图形显示。请在桌面会话中运行，或使用 spindrel input.csv "
    "output.pdf 转换文件。\n";

struct outcome {
  bool exited = false;
  int status = -1;
  std::string out, err;
};

// Runs the program without arguments in this process's environment less every variable that
// picks or names a display, plus `extra`. A studio that does open is ended after 10 seconds.
outcome startStudio(const std::map<std::string, std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e, name = entry.substr(0, entry.find('='));
    if (name != "DISPLAY" && name != "WAYLAND_DISPLAY" && name != "QT_QPA_PLATFORM" &&
        name != "XDG_SESSION_TYPE") {
      env.push_back(entry);
    }
  }
  for (const auto& [name, value] : extra) env.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  std::string folder = ::testing::TempDir() + "spindrel-display-XXXXXX";
  if (!mkdtemp(folder.data())) return {};
  const std::string out = folder + "/stdout", err = folder + "/stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  char* argv[] = {const_cast<char*>(SPINDREL_BINARY), nullptr};
  pid_t child;
  const int spawned = posix_spawn(&child, SPINDREL_BINARY, &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  outcome result;
  EXPECT_EQ(spawned, 0) << std::strerror(spawned);
  if (spawned == 0) {
    int status = 0;
    pid_t ended = 0;
    for (int i = 0; i < 200 && ended == 0; ++i) {
      usleep(50000);
      ended = waitpid(child, &status, WNOHANG);
    }
    if (ended == 0) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
    }
    result.exited = ended == child && WIFEXITED(status);
    if (result.exited) result.status = WEXITSTATUS(status);
    EXPECT_TRUE(ended == 0 || WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_NE(ended, 0) << "the studio did not end";
  }
  result.out = contents(out);
  result.err = contents(err);
  std::filesystem::remove_all(folder);
  return result;
}

TEST(NoDisplay, EndsWithOneLineAndStatusOne) {
  if (!SPINDREL_WITH_STUDIO)
    GTEST_SKIP() << "the sanitised build leaves out the studio, whose Qt is not "
                    "sanitised; the release build runs it";
  // No display variable at all, and Qt left to choose its platform: found before Qt starts.
  const std::map<std::string, std::string> cases[] = {
      {},
      {{"QT_QPA_PLATFORM", "xcb"}, {"WAYLAND_DISPLAY", "wayland-0"}},
      {{"QT_QPA_PLATFORM", "wayland"}, {"DISPLAY", ":0"}},
      // A display that names nothing, and a plugin that does not exist: Qt's own failure,
      // which it would end with abort().
      {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", ":65432"}},
      {{"QT_QPA_PLATFORM", "no-such-platform"}},
  };
  for (const auto& extra : cases) {
    SCOPED_TRACE(::testing::PrintToString(extra));
    const outcome got = startStudio(extra);
    EXPECT_TRUE(got.exited);
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(got.err, noDisplay);
  }
}

}  // namespace
