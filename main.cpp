// main.cpp: the studio without arguments, a one-file conversion with them.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "demo_csv.h"
#include "internal/heatmap/document.h"
#include "studio_module.h"
#include "usage.h"

namespace {

// Failures writing to the standard streams are deliberately ignored.
void writeLine(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fputc('\n', stream);
  std::fflush(stream);
}

[[nodiscard]] std::expected<void, heatmap::Error> runCLI(const std::vector<std::string>& args) {
  if (args.size() == 1 && (args[0] == "-h" || args[0] == "--help")) {
    writeLine(stdout, usageLine);
    return {};
  }
  if (args.size() != 2 || args[0].empty() || args[0][0] == '-' ||
      (!args[1].empty() && args[1][0] == '-')) {
    return std::unexpected(heatmap::Error("用法：" + std::string(usageLine)));
  }
  auto doc = heatmap::Open(args[0]);
  if (!doc) return std::unexpected(std::move(doc.error()));
  // Nothing draws the chart but the writer: its paths are made as they are written.
  auto chart = (*doc)->Layout(heatmap::Settings{}, {.KeepPaths = false});
  if (!chart) return std::unexpected(std::move(chart.error()));
  auto saved = (*chart)->SavePDF(args[1]);
  if (!saved) return std::unexpected(std::move(saved.error()));
  writeLine(stdout, "已生成。 " + args[1]);
  return {};
}

// Loads the studio module, found beside the program (a build) or in its installed place,
// and runs it. The command line never loads it, so converting a file costs no Qt start-up.
[[nodiscard]] std::expected<void, heatmap::Error> runStudio(int argc, char** argv) {
  auto loaded = loadStudioModule(argv[0]);
  if (!loaded) return std::unexpected(heatmap::Error("无法载入桌面界面：" + loaded.error()));
  void* module = *loaded;
  using entry = int (*)(const char*, size_t, int, char**, void*);
  auto run = reinterpret_cast<entry>(::dlsym(module, "spindrelRunStudio"));
  if (!run) return std::unexpected(heatmap::Error("无法载入桌面界面：" + std::string(::dlerror())));
  std::string error;
  if (run(demoCSV.data(), demoCSV.size(), argc, argv, &error) != 0) {
    return std::unexpected(heatmap::Error(error));
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc <= 1) {
    auto ran = runStudio(argc, argv);
    if (!ran) {
      writeLine(stderr, ran.error().Message);
      return 1;
    }
    return 0;
  }
  // A reader that has gone away must only make the write fail: the streams' failures are
  // ignored and the exit status reports the conversion. Only the conversion road sets this,
  // so that the studio's children start with the usual disposition.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> args(argv + 1, argv + argc);
  auto done = runCLI(args);
  if (!done) {
    writeLine(stderr, done.error().Message);
    return 2;
  }
  return 0;
}
