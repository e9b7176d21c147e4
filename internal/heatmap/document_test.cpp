#include "internal/heatmap/document.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/genes_csv.h"

namespace heatmap {
namespace {

const std::string data = SPINDREL_TESTDATA;

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

TEST(Open, ReportsTheSystemsErrorWithThePath) {
  struct Case {
    std::string path, want;
  };
  const Case cases[] = {
      {data + "/missing.csv", "open " + data + "/missing.csv: " + std::strerror(ENOENT)},
      {"", std::string("open : ") + std::strerror(ENOENT)},
      {data + "/small.csv/x", "open " + data + "/small.csv/x: " + std::strerror(ENOTDIR)},
      {data, "read " + data + ": " + std::strerror(EISDIR)},
      // A NUL would cut the name short and open another file.
      {data + "/small.csv" + std::string(1, '\0') + "x",
       "open " + data + "/small.csv" + std::string(1, '\0') + "x: " + std::strerror(EINVAL)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto doc = Open(c.path);
    ASSERT_FALSE(doc);
    EXPECT_EQ(doc.error().Message, c.want);
  }
}

TEST(Open, ParsesTheFileAndKeepsThePath) {
  const std::string path = data + "/small.csv";
  auto opened = Open(path);
  ASSERT_TRUE(opened) << opened.error().Message;
  auto parsed = Parse(contents(path));
  ASSERT_TRUE(parsed) << parsed.error().Message;
  EXPECT_EQ((*opened)->Source, path);
  EXPECT_EQ((*parsed)->Source, "");

  auto matrix = readMatrix(contents(path));
  ASSERT_TRUE(matrix);
  for (const auto& doc : {*opened, *parsed}) {
    EXPECT_EQ(doc->matrix->Rows, (*matrix)->Rows);
    EXPECT_EQ(doc->matrix->Columns, (*matrix)->Columns);
    EXPECT_EQ(doc->matrix->Values, (*matrix)->Values);
    ASSERT_NE(doc->root, nullptr);
    std::vector<int64_t> sorted = doc->order;
    std::sort(sorted.begin(), sorted.end());
    std::vector<int64_t> rows(doc->matrix->Rows.size());
    std::iota(rows.begin(), rows.end(), 0);
    EXPECT_EQ(sorted, rows);
  }

  // A byte-order mark, CR LF line ends and a blank line change nothing.
  auto marked = Open(data + "/small_bom_crlf.csv");
  ASSERT_TRUE(marked) << marked.error().Message;
  EXPECT_EQ((*marked)->matrix->Values, (*matrix)->Values);
}

TEST(Open, PassesTheReadersErrorOnUnchanged) {
  auto opened = Open(data + "/field_count.csv");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().Message,
            "CSV 格式有误，请检查列数和引号。record on line 2: wrong number of fields");
  ASSERT_NE(opened.error().Cause, nullptr);
  EXPECT_EQ(opened.error().Cause->Message, "record on line 2: wrong number of fields");

  auto parsed = Parse("id,S1,S2\n");
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error().Message, "CSV 表头下需要至少一行数据。");
}

// A conversion lays out without keeping the paths: the writer makes them as it writes, into
// the same bytes, also after the document's last holder let go of it.
TEST(Layout, PathsOnDemandWriteTheSameFile) {
  // Wide, so that the content stream spans several parts and batches of compressed pieces.
  std::string csv = "id";
  for (int c = 0; c < 2000; ++c) {
    csv += ",S";
    csv += std::to_string(c);
  }
  csv += '\n';
  for (int r = 0; r < 20; ++r) {
    csv += 'G';
    csv += std::to_string(r);
    for (int c = 0; c < 2000; ++c) {
      csv += ',';
      csv += std::to_string((r * 7919 + c * 104729) % 1000);
    }
    csv += '\n';
  }
  for (const Settings& settings :
       {Settings{}, Settings{.Gap = 90, .Tree = false, .Legend = false}}) {
    auto doc = Parse(csv);
    ASSERT_TRUE(doc.has_value());
    auto kept = (*doc)->Layout(settings);
    auto made = (*doc)->Layout(settings, {.KeepPaths = false});
    ASSERT_TRUE(kept.has_value() && made.has_value());
    doc->reset();
    EXPECT_TRUE((*made)->Paths.empty());
    EXPECT_EQ((*made)->pathCount, (*kept)->Paths.size());
    size_t points = 0;
    for (const Path& p : (*kept)->Paths) points += p.Points.size();
    EXPECT_EQ((*made)->pointCount, points);
    const std::string content = (*kept)->content();
    EXPECT_GT(content.size(), size_t{20} << 20);
    EXPECT_EQ((*made)->content(), content);
    EXPECT_EQ(*(*made)->pdf(), *(*kept)->pdf());
  }
}

// ---- memory limits ---------------------------------------------------------------------

constexpr uint64_t MB = 1'000'000;

std::string csvOf(int rows, int columns) {
  std::string csv = "id";
  for (int c = 0; c < columns; ++c) {
    csv += ",S";
    csv += std::to_string(c);
  }
  csv += '\n';
  for (int r = 0; r < rows; ++r) {
    csv += 'G';
    csv += std::to_string(r);
    for (int c = 0; c < columns; ++c) {
      csv += ',';
      csv += std::to_string((r * 7919 + c * 104729) % 1000);
    }
    csv += '\n';
  }
  return csv;
}

class ReadLimit : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "spindrel-read-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

// A file of nothing but commas is one header of ten million fields: refused before a name
// is made, from a file and from memory alike.
// A header of ten million empty fields costs nothing until a data row follows it; with one,
// its names are refused before they are made.
TEST_F(ReadLimit, RefusesACommaFloodBeforeMakingItsNames) {
  const std::string flood(10 * MB, ',');
  std::ofstream(dir_ / "flood.csv") << flood;
  auto parsed = Parse(flood, {.ReadLimit = 100 * MB});
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error().Message, "CSV 表头下需要至少一行数据。");
  auto opened = Open((dir_ / "flood.csv").string(), {.ReadLimit = 110 * MB});
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().Message, "CSV 表头下需要至少一行数据。");

  std::string rows = flood + "\nr";
  for (size_t i = 0; i < 10 * MB; ++i) rows += ",1";
  std::ofstream(dir_ / "rows.csv") << rows;
  for (auto got : {Parse(rows, {.ReadLimit = 1000 * MB}),
                   Open((dir_ / "rows.csv").string(), {.ReadLimit = 1030 * MB})}) {
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().Message.starts_with("CSV 文件过大：读取需要约 "))
        << got.error().Message;
    EXPECT_TRUE(got.error().Message.ends_with(" GB 内存，超出本机可用内存。"))
        << got.error().Message;
  }
}

// Each shape of large input is refused under a limit below what it takes, with the size
// message; a file whose line ends are all carriage returns gets the header's message at any limit.
TEST_F(ReadLimit, EveryShapeIsRefusedWithAMessageNeverKilled) {
  std::string flood(100'000, ',');
  flood += "\nr";
  for (int i = 0; i < 100'000; ++i) flood += ",1";
  std::string mac = csvOf(5'000, 8);
  std::replace(mac.begin(), mac.end(), '\n', '\r');
  const struct {
    const char* shape;
    std::string csv;
  } shapes[] = {{"tall", csvOf(5'000, 8)}, {"wide", csvOf(4, 20'000)}, {"flood", flood}};
  for (const auto& s : shapes) {
    SCOPED_TRACE(s.shape);
    ASSERT_TRUE(readMatrix(s.csv));
    auto refused = Parse(s.csv, {.ReadLimit = 256 * 1024});
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().Message.starts_with("CSV 文件过大：读取需要约 "))
        << refused.error().Message;
  }
  for (const uint64_t limit : {uint64_t{64} * 1024, uint64_t{1} << 40}) {
    auto refused = Parse(mac, {.ReadLimit = limit});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().Message, "表头仅支持不含 # 的可打印 ASCII 字符。");
  }
}

TEST_F(ReadLimit, RefusesARegularFileByItsSize) {
  const std::string csv = csvOf(200, 5);
  std::ofstream(dir_ / "in.csv") << csv;
  auto opened = Open((dir_ / "in.csv").string(), {.ReadLimit = csv.size() - 1});
  ASSERT_FALSE(opened);
  char want[128];
  std::snprintf(want, sizeof want, "CSV 文件过大：读取需要约 %.1f KB 内存，超出本机可用内存。",
                double(csv.size()) / 1e3);
  EXPECT_EQ(opened.error().Message, want);
  EXPECT_TRUE(Open((dir_ / "in.csv").string(), {.ReadLimit = 100 * csv.size()}));
}

// Rows are counted as they are read; the message names what the whole file would take at
// the rate seen when the limit was reached.
TEST_F(ReadLimit, StopsAtTheLimitAndProjectsTheWholeFile) {
  const std::string csv = csvOf(20'000, 40);  // 20,000 x 40 doubles: 6.4 MB of values
  ASSERT_TRUE(readMatrix(csv));
  auto refused = Parse(csv, {.ReadLimit = 2 * MB});
  ASSERT_FALSE(refused);
  const std::string& message = refused.error().Message;
  EXPECT_TRUE(message.starts_with("CSV 文件过大：读取需要约 ")) << message;
  EXPECT_TRUE(message.ends_with(" MB 内存，超出本机可用内存。")) << message;
  const double projected =
      std::stod(message.substr(std::string("CSV 文件过大：读取需要约 ").size()));
  EXPECT_GT(projected, 6.4);
  EXPECT_LT(projected, 20.0);
}

// An endless input is read up to an eighth of the limit, then refused; a short one from a pipe,
// as /dev/stdin usually is, reads as a file does.
TEST_F(ReadLimit, ReadsInputOfUnknownLengthUpToAnEighthOfTheLimit) {
  auto endless = Open("/dev/zero", {.ReadLimit = 64 * MB});
  ASSERT_FALSE(endless);
  EXPECT_EQ(endless.error().Message, "CSV 文件过大：读取需要约 8.0 MB 内存，超出本机可用内存。");

  const std::string csv = csvOf(30, 4);
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  std::thread writer([&] {
    for (std::string_view rest = csv; !rest.empty();) {
      const ssize_t n = write(ends[1], rest.data(), std::min<size_t>(rest.size(), 100));
      if (n <= 0) break;
      rest.remove_prefix(size_t(n));
    }
    close(ends[1]);
  });
  auto piped = Open("/dev/fd/" + std::to_string(ends[0]));
  writer.join();
  close(ends[0]);
  ASSERT_TRUE(piped) << piped.error().Message;
  EXPECT_EQ((*piped)->matrix->Values, (*Parse(csv))->matrix->Values);
}

// When the budget promised more than there was, the failed allocation itself is caught and
// reported in the same words: here the address space of a child process is capped below
// what an explicit limit allows.
TEST_F(ReadLimit, AFailedAllocationIsReportedNotFatal) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP()
      << "AddressSanitizer reserves more address space than the 256 MB cap this test sets; "
         "the release build runs it";
#else
  std::string flood(10 * MB, ',');
  flood += "\nr";
  for (size_t i = 0; i < 10 * MB; ++i) flood += ",1";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit cap{.rlim_cur = 256u << 20, .rlim_max = 256u << 20};
    setrlimit(RLIMIT_AS, &cap);
    auto parsed = Parse(flood, {.ReadLimit = uint64_t{1} << 40});
    _exit(!parsed && parsed.error().Message.starts_with("CSV 文件过大：读取需要约 ") ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

// The chart's paths and its PDF file are estimated before they are made and refused above
// the limit; a conversion that keeps no paths is refused when it comes to the file.
TEST(ChartLimit, RefusesPathsAndFilesAboveTheLimit) {
  auto doc = Parse(csvOf(300, 20));
  ASSERT_TRUE(doc);
  auto kept = (*doc)->Layout({});
  ASSERT_TRUE(kept);
  uint64_t points = 0;
  for (const Path& p : (*kept)->Paths) points += p.Points.size();

  auto refused = (*doc)->Layout({}, {.MemoryLimit = points * sizeof(Point)});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().Message.starts_with("图表过大：绘制需要约 "));
  EXPECT_TRUE(refused.error().Message.ends_with(" MB 内存，超出本机可用内存。"));

  auto streamed = (*doc)->Layout({}, {.KeepPaths = false, .MemoryLimit = 100'000});
  ASSERT_TRUE(streamed) << streamed.error().Message;
  auto file = (*streamed)->pdf();
  ASSERT_FALSE(file);
  EXPECT_TRUE(file.error().Message.starts_with("图表过大：生成 PDF 需要约 "));
  const std::filesystem::path out = ::testing::TempDir() + "spindrel-refused.pdf";
  auto saved = (*streamed)->SavePDF(out.string());
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().Message, file.error().Message);
  EXPECT_FALSE(std::filesystem::exists(out));

  auto enough = (*doc)->Layout({}, {.KeepPaths = false, .MemoryLimit = 100 * MB});
  ASSERT_TRUE(enough);
  EXPECT_EQ(*(*enough)->pdf(), *(*kept)->pdf());
}

// Kept paths made in parts on several threads are the chart's paths in their order: the
// same points, colours and PDF bytes as on one thread, with the tree, without it and with
// the group ring; a set token still stops it.
TEST(LayoutThreads, PathsMadeOnSeveralThreadsAreTheSame) {
  auto doc = Parse(csvOf(300, 20));
  ASSERT_TRUE(doc);
  for (const Settings& settings :
       {Settings{}, Settings{.Tree = false}, Settings{.Groups = 5, .GroupRing = true}}) {
    auto one = (*doc)->Layout(settings);
    ASSERT_TRUE(one);
    for (int threads : {2, 3, 8, 64}) {
      SCOPED_TRACE(testing::Message() << threads << " threads, tree " << settings.Tree
                                      << ", group ring " << settings.GroupRing);
      auto many = (*doc)->Layout(settings, {.Threads = threads});
      ASSERT_TRUE(many);
      const std::vector<Path>&a = (*one)->Paths, &b = (*many)->Paths;
      ASSERT_EQ(a.size(), b.size());
      auto same = [](const Path& p, const Path& q) {
        return p.Color == q.Color && p.Closed == q.Closed &&
               std::equal(p.Points.begin(), p.Points.end(), q.Points.begin(), q.Points.end(),
                          [](Point u, Point v) { return u.X == v.X && u.Y == v.Y; });
      };
      for (std::size_t i = 0; i < a.size(); ++i) ASSERT_TRUE(same(a[i], b[i])) << "path " << i;
      EXPECT_EQ(*(*many)->pdf(), *(*one)->pdf());
    }
  }
  const std::atomic<bool> stop = true;
  auto stopped = (*doc)->Layout({}, {.Cancel = &stop, .Threads = 3});
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().Message, cancelledMessage);
}

// ---- cancelling and progress ----------------------------------------------------------

// Rows in three noisy patterns, as real data has them: enough to take a few hundred checks.
std::string patternCSV(int rows) { return ::patternCSV(rows, 11); }

class Stopping : public ::testing::Test {
 protected:
  void SetUp() override {
    bytes = patternCSV(1500);
    path = ::testing::TempDir() + "/stopping-" + std::to_string(::getpid()) + ".csv";
    std::ofstream(path, std::ios::binary) << bytes;
  }
  void TearDown() override { std::remove(path.c_str()); }

  std::string bytes, path;
};

TEST_F(Stopping, ASetTokenStopsEveryStepWithTheCancelledText) {
  const std::atomic<bool> stop = true;
  auto opened = Open(path, {.Cancel = &stop});
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().Message, "已取消。");
  auto parsed = Parse(bytes, {.Cancel = &stop});
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error().Message, "已取消。");

  meter stopped{.cancel = &stop, .progress = nullptr, .shown = 0};
  auto read = readMatrix(bytes, 0, steps(stopped));
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().Message, "已取消。");

  auto matrix = readMatrix(bytes);
  ASSERT_TRUE(matrix);
  auto clusters = cluster(**matrix, 0, steps(stopped));
  ASSERT_FALSE(clusters);
  EXPECT_EQ(clusters.error().Message, "已取消。");

  // The layout stops between cells and between branches; either way nothing is returned.
  auto doc = Parse(bytes);
  ASSERT_TRUE(doc);
  for (bool tree : {true, false}) {
    auto laid = (*doc)->Layout({.Gap = 30, .LabelSize = 7, .Tree = tree, .Legend = true},
                               {.Cancel = &stop});
    ASSERT_FALSE(laid);
    EXPECT_EQ(laid.error().Message, "已取消。");
  }
  const std::atomic<bool> go = false;
  EXPECT_TRUE((*doc)->Layout({}, {.Cancel = &go}));
}

// The token is set from the progress callback at a point inside each step; the step stops at
// its next check, before it reports again.
TEST_F(Stopping, ATokenSetMidwayStopsBeforeTheNextReport) {
  auto matrix = readMatrix(bytes);
  ASSERT_TRUE(matrix);
  const double distances = distanceShare(1500, 8);
  struct Case {
    const char* step;
    double at;
  };
  const Case cases[] = {{"reading", 0.5},
                        {"distances", distances / 2},
                        {"merges", (distances + 1) / 2},
                        {"open", 0.5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    std::atomic<bool> stop = false;
    int reportsAfterStop = 0;
    const std::function<void(double)> listen = [&](double fraction) {
      if (stop) ++reportsAfterStop;
      if (fraction >= c.at) stop = true;
    };
    meter m{.cancel = &stop, .progress = &listen, .shown = 0};
    std::string message;
    if (std::string_view(c.step) == "reading") {
      auto read = readMatrix(bytes, 0, steps(m));
      if (!read) message = read.error().Message;
    } else if (std::string_view(c.step) == "open") {
      auto opened = Open(path, {.Cancel = &stop, .Progress = listen});
      if (!opened) message = opened.error().Message;
    } else {
      auto clusters = cluster(**matrix, 0, steps(m));
      if (!clusters) message = clusters.error().Message;
    }
    EXPECT_TRUE(stop);
    EXPECT_EQ(message, "已取消。");
    EXPECT_EQ(reportsAfterStop, 0);
  }
}

TEST_F(Stopping, ProgressRisesAndEndsAtOneOnce) {
  std::vector<double> heard;
  auto opened = Open(path, {.Progress = [&heard](double f) { heard.push_back(f); }});
  ASSERT_TRUE(opened) << opened.error().Message;
  ASSERT_GE(heard.size(), 100u);  // each step reports as it goes, not only at its end
  EXPECT_GT(heard.front(), 0);
  EXPECT_EQ(heard.back(), 1);
  double largestStep = heard.front();
  for (size_t i = 1; i < heard.size(); ++i) {
    ASSERT_LT(heard[i - 1], heard[i]) << "at report " << i;
    largestStep = std::max(largestStep, heard[i] - heard[i - 1]);
  }
  EXPECT_LT(largestStep, 0.05);

  // Rows that need no tree and a failed read end the same way and not at all.
  for (const char* csv : {"id,a,b\nx,1,2\ny,2,4\n", "id,a,b\nx,1,2\ny,2\n"}) {
    heard.clear();
    const bool made =
        Parse(csv, {.Progress = [&heard](double f) { heard.push_back(f); }}).has_value();
    EXPECT_EQ(!heard.empty() && heard.back() == 1, made) << csv;
    EXPECT_TRUE(std::is_sorted(heard.begin(), heard.end()));
  }
}

}  // namespace
}  // namespace heatmap
