// main.cpp: the studio without arguments, a one-file conversion with them.
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "demo_csv.h"
#include "internal/desktop/studio.h"
#include "internal/heatmap/document.h"

namespace {

constexpr std::string_view usageLine = "SpindrelGUI.exe input.csv output.pdf";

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
  auto chart =
      (*doc)->Layout(heatmap::Settings{.Gap = 30, .LabelSize = 7, .Tree = true, .Legend = true});
  if (!chart) return std::unexpected(std::move(chart.error()));
  auto saved = (*chart)->SavePDF(args[1]);
  if (!saved) return std::unexpected(std::move(saved.error()));
  writeLine(stdout, "已生成。 " + args[1]);
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc <= 1) {
    auto ran = desktop::Run(demoCSV, argc, argv);
    if (!ran) {
      writeLine(stderr, ran.error().Message);
      return 1;
    }
    return 0;
  }
  std::vector<std::string> args(argv + 1, argv + argc);
  auto done = runCLI(args);
  if (!done) {
    writeLine(stderr, done.error().Message);
    return 2;
  }
  return 0;
}
