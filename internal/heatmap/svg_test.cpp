/*
 * Checks the SVG writer by searching its text for elements and exact strings, without parsing or
 * drawing it. Each test starts from a small chart laid out from a generated table. The in-memory
 * tests read svgFile's string, while those on disk call SaveSVG in a fresh temporary directory and
 * compare error messages and file bytes. The disk tests share a fixture whose teardown also looks
 * for leftover temporary files, so each of them checks that too.
 */
#include "internal/heatmap/svg.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>

#include "internal/heatmap/chart.h"
#include "internal/heatmap/document.h"
#include "internal/heatmap/scale.h"

namespace heatmap {
namespace {

namespace fs = std::filesystem;

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Matches may overlap, since the search resumes one byte further on. Element patterns are passed
// with their trailing space, so that the whole tag name has to match.
size_t count(std::string_view text, std::string_view what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Lays out twelve rows of three integers from -5 to 5; row 0 holds -5, -2, 1. A non-empty `names`
// replaces the first row's name only, and goes into the CSV unquoted, so a comma in it would shift
// that row's cells.
std::shared_ptr<const Chart> sampleChart(const Settings& settings = {},
                                         std::string_view names = "") {
  std::string csv = "gene,a,b,c\n";
  for (int r = 0; r < 12; ++r) {
    csv += r == 0 && !names.empty() ? std::string(names) : "G" + std::to_string(r);
    for (int k = 0; k < 3; ++k) csv += "," + std::to_string((r * 7 + k * 3) % 11 - 5);
    csv += '\n';
  }
  auto document = Parse(csv);
  EXPECT_TRUE(document.has_value());
  auto chart = (*document)->Layout(settings);
  EXPECT_TRUE(chart.has_value()) << chart.error().Message;
  return *chart;
}

// The texts and paths follow the chart's settings, the page is 8 inches in points, and the
// numbers are the PDF's (with y turned over).
TEST(SVG, FollowsTheChart) {
  struct Case {
    Settings settings;
    size_t texts, paths;
  };
  const auto full = sampleChart();
  // The default legend adds six texts, its title and five tick labels, and ten paths, one mark per
  // tick at both edges of the bar.
  for (const auto& [settings, legendTexts, legendPaths] :
       {Case{{}, 6, 10}, Case{{.Tree = false, .Legend = false}, 0, 0},
        Case{{.Legend = false, .RowLabels = false}, 0, 0}}) {
    const auto chart = sampleChart(settings);
    auto svg = svgFile(*chart);
    ASSERT_TRUE(svg.has_value());
    // One bit per switch, so a failure message tells which case it came from.
    SCOPED_TRACE(settings.Tree * 4 + settings.Legend * 2 + settings.RowLabels);
    EXPECT_TRUE(svg->find("width=\"8in\" height=\"8in\" viewBox=\"0 0 576 576\"") !=
                std::string::npos);
    EXPECT_EQ(count(*svg, "<text "), chart->Rows.size() + chart->Columns.size() + legendTexts);
    EXPECT_EQ(count(*svg, "<path "), chart->Paths.size() + legendPaths);
    // The rectangle outside the legend is the clip path's; the 99 others are the bars of the
    // colour scale.
    EXPECT_EQ(count(*svg, "<rect "), 1 + (settings.Legend ? 99u : 0u));
    EXPECT_EQ(settings.RowLabels, !chart->Rows.empty());
    if (!settings.Tree) {
      EXPECT_LT(chart->Paths.size(), full->Paths.size());
    }
  }
  const Path& first = full->Paths.front();
  char start[64];
  std::snprintf(start, sizeof start, "<path d=\"M%.2f %.2f L", first.Points[0].X,
                576 - first.Points[0].Y);
  auto svg = svgFile(*full);
  EXPECT_NE(svg->find(start), std::string::npos) << start;
}

TEST(SVG, NamesAreEscapedAndShowTheMinusSign) {
  const auto chart = sampleChart({}, "a<b&c>-d");
  auto svg = svgFile(*chart);
  ASSERT_TRUE(svg.has_value());
  // The literal is split because a hex escape takes every hex digit after it: "\x92d" would be
  // read as one escape.
  EXPECT_NE(svg->find(">a&lt;b&amp;c&gt;\xe2\x88\x92"
                      "d</text>"),
            std::string::npos);
  EXPECT_NE(svg->find(">\xe2\x88\x92"
                      "4</text>"),
            std::string::npos);  // the legend's -4
}

// The legend is the chart's: its scale's ticks, the user's title, the missing swatch.
TEST(SVG, LegendFollowsTheScaleTitleAndSwatch) {
  Settings settings;
  settings.Scale = Palette::Centred;
  settings.Limit = 2.5f;
  settings.LegendTitle = "Zq";
  settings.ShowMissing = true;
  const auto chart = sampleChart(settings);
  auto svg = svgFile(*chart);
  ASSERT_TRUE(svg.has_value());
  EXPECT_NE(svg->find(">Zq</text>"), std::string::npos);
  EXPECT_NE(svg->find(">\xe2\x88\x92"
                      "2.5</text>"),
            std::string::npos);
  EXPECT_NE(svg->find(">1.25</text>"), std::string::npos);
  EXPECT_NE(svg->find(" fill=\"#bebebe\" stroke=\"#bebebe\"/>"), std::string::npos);
  EXPECT_NE(svg->find(">NA</text>"), std::string::npos);
  // Clip rectangle, 99 bars and the missing swatch: 101.
  EXPECT_EQ(count(*svg, "<rect "), 1 + 99u + 1);
}

class SaveSVGTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "svg-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so `pattern` holds the real name only after the call.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
  }
  void TearDown() override {
    // Has to run before remove_all, which would delete the evidence.
    for (const auto& entry : fs::directory_iterator(dir)) {
      EXPECT_FALSE(entry.path().filename().string().starts_with(".rondel-")) << entry.path();
    }
    fs::remove_all(dir);
  }
  std::string path(std::string_view name) const { return dir + "/" + std::string(name); }
  std::string dir;
};

TEST_F(SaveSVGTest, ExtensionsInputAndFailures) {
  const auto chart = sampleChart();
  // In none of these is .svg the ending: it is absent, followed by more text, or before a
  // backslash.
  for (std::string_view name : {"out", "out.svg.bak", "out.pdf", "folder.svg\\out"}) {
    auto r = SaveSVG(*chart, path(name));
    ASSERT_FALSE(r.has_value()) << name;
    EXPECT_EQ(r.error().Message, "输出文件请使用 .svg 扩展名。");
    EXPECT_FALSE(fs::exists(path(name)));
  }
  { std::ofstream(path("old.SVG")) << "older"; }
  // The extension's case does not matter, and an existing target is replaced.
  ASSERT_TRUE(SaveSVG(*chart, path("old.SVG")).has_value());
  EXPECT_EQ(readAll(path("old.SVG")), *svgFile(*chart));

  auto r = SaveSVG(*chart, path("missing/out.svg"));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message, "open " + path("missing/out.svg") + ": No such file or directory");

  // A chart from a file refuses to overwrite that file.
  const std::string input = path("in.svg");
  { std::ofstream(input) << "gene,a,b\nx,1,2\ny,2,1\nz,3,3\n"; }
  auto document = Open(input);
  ASSERT_TRUE(document.has_value()) << document.error().Message;
  auto fromFile = (*document)->Layout({});
  ASSERT_TRUE(fromFile.has_value());
  r = SaveSVG(**fromFile, input);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message, "输出文件不能覆盖输入文件。");
}

// A full disk keeps the old file whole and leaves no temporary file.
TEST_F(SaveSVGTest, WriteFailureKeepsTheOldFile) {
  { std::ofstream(path("old.svg")) << "old"; }
  const auto chart = sampleChart();
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // The size limit would bind the whole process, so a child takes it and sends its result back
  // through the pipe.
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    // The default action of SIGXFSZ kills the process; ignored, it lets the write fail with EFBIG,
    // the error under test.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{1024, 1024};
    std::string result = "setrlimit failed";
    if (setrlimit(RLIMIT_FSIZE, &limit) == 0) {
      auto r = SaveSVG(*chart, path("old.svg"));
      result = r ? "ok" : r.error().Message;
    }
    (void)!write(fds[1], result.data(), result.size());
    // _exit skips the exit handlers and stream buffers inherited from the parent.
    _exit(0);
  }
  // While the parent keeps its own write end open, the read loop below never sees the end of the
  // pipe.
  close(fds[1]);
  std::string result;
  char buffer[512];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) result.append(buffer, n);
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  EXPECT_EQ(result, "write " + path("old.svg") + ": File too large");
  EXPECT_EQ(readAll(path("old.svg")), "old");
}

}  // namespace
}  // namespace heatmap
