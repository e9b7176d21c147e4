// Runs the built spindrel-render as a script would and checks its files, streams and status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "internal/heatmap/document.h"
#include "internal/heatmap/settingsfile.h"
#include "internal/heatmap/table.h"
#include "tests/file_contents.h"

// Starts the built command-line programs as child processes in a fresh scratch folder and checks
// exit status, both output streams and the files left behind. The fixture makes the folder, runs a
// program there and returns an outcome; most tests write inputs, run, then compare. Expected
// charts come from the same heatmap engine called in this process, so a PDF is compared byte for
// byte with what the library makes of the same settings. Status 2 stands for refused usage, with
// nothing written, and status 1 for a failure of single inputs, after which the others are still
// drawn.
extern char** environ;

namespace {

namespace fs = std::filesystem;
// Used to spell the path of the sample a second way, through "..", so that two differently written
// inputs meet in one output name.
const std::string data = SPINDREL_TESTDATA;
const std::string sample = std::string(SPINDREL_SOURCE_DIR) + "/examples/sample.csv";
// Follows the message whenever the command ends with status 2. Errors about a single input, which
// give status 1, come without it.
const std::string usageLine = "用法：spindrel-render [选项] 输入.csv…（详见 --help）\n";

// The status stays -1 when the program could not be started or was ended by a signal, so it can't
// be mistaken for a real exit status, which is 0 to 255.
struct outcome {
  int status = -1;
  std::string out, err;
};

class Render : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X's in place, so the pattern has to be a writable string and
    // holds the real folder name afterwards.
    std::string pattern = ::testing::TempDir() + "spindrel-render-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    // The captured streams live inside the scratch folder, so TearDown removes them with the rest;
    // written() has to leave them out by this name.
    streams_ = dir_ / ".streams";
    fs::create_directory(streams_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs the command in the scratch folder without a display. With `terminal`, its standard
  // error is a pseudo-terminal whose output comes back in `err`.
  outcome run(const std::vector<std::string>& args, bool terminal = false,
              const char* binary = SPINDREL_RENDER_BINARY) {
    // The argument list holds plain pointers into `args` and must end with a null pointer. `args`
    // outlives the spawn call, so nothing is copied.
    std::vector<char*> argv = {const_cast<char*>(binary)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) {
      const std::string_view var(*e);
      // The "=" belongs to each comparison: only these exact variables are dropped, while a longer
      // name such as QT_QPA_PLATFORM_PLUGIN_PATH is passed on.
      if (var.starts_with("DISPLAY=") || var.starts_with("WAYLAND_DISPLAY=") ||
          var.starts_with("QT_QPA_PLATFORM=")) {
        continue;
      }
      env.push_back(*e);
    }
    env.push_back(nullptr);
    const std::string out = streams_ / "stdout", err = streams_ / "stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int master = -1, slave = -1;
    // Only standard error goes to the pseudo-terminal; standard output is a file in both modes.
    // The child gets the slave end as descriptor 2 and this process reads from the master end.
    if (terminal) {
      EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
      posix_spawn_file_actions_adddup2(&actions, slave, 2);
    } else {
      posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                       0600);
    }
    // File actions run in the order they were added. The stream files are therefore opened before
    // the folder changes, and relative names among the arguments then resolve in the scratch
    // folder.
    posix_spawn_file_actions_addchdir_np(&actions, dir_.c_str());
    pid_t child;
    outcome result;
    const int spawned = posix_spawn(&child, binary, &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    // The child has its own copy of the slave end. If this process kept its copy open, the read
    // loop below would not see the terminal close when the child exits and would wait forever.
    if (slave >= 0) ::close(slave);
    EXPECT_EQ(spawned, 0) << std::strerror(spawned);
    if (spawned != 0) return result;
    if (terminal) {
      char buffer[4096];
      // The terminal is drained before waitpid: a child that filled the terminal's buffer would
      // block on writing and never exit. The loop ends on 0 or on an error, since Linux reports
      // EIO on the master once the last slave end is closed.
      for (ssize_t got; (got = ::read(master, buffer, sizeof buffer)) > 0;) {
        result.err.append(buffer, size_t(got));
      }
      ::close(master);
    }
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    // The files are read only after the child has ended, when its output is complete.
    result.out = contents(out);
    if (!terminal) result.err = contents(err);
    return result;
  }

  // The files the command left in the scratch folder, by name.
  std::vector<std::string> written() const {
    std::vector<std::string> names;
    // Regular files only, with paths relative to the scratch folder, such as "out/a-heatmap.pdf".
    // An empty folder does not show up here, so a test that cares about one has to ask for it
    // separately. Inputs a test wrote are listed too.
    for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
      const std::string name = fs::relative(entry.path(), dir_).string();
      if (!name.starts_with(".streams") && entry.is_regular_file()) names.push_back(name);
    }
    // Directory iteration has no fixed order; sorting lets tests compare with a literal list.
    std::sort(names.begin(), names.end());
    return names;
  }

  // The PDF the engine makes of `csv` with `settings`.
  static std::string enginePDF(const std::string& csv, const heatmap::Settings& settings) {
    // Uses EXPECT with an early return because gtest's ASSERT macros work only in functions
    // returning void. After a failure the result is an empty string and the test goes on.
    auto doc = heatmap::Open(csv);
    EXPECT_TRUE(doc);
    if (!doc) return {};
    auto chart = (*doc)->Layout(settings);
    EXPECT_TRUE(chart) << chart.error().Message;
    if (!chart) return {};
    return *(*chart)->pdf();
  }

  // The stream is a temporary, so it is flushed and closed at the end of the statement, before a
  // command can read the file. The folder part of `name` must exist already; an existing file is
  // replaced.
  void write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }

  fs::path dir_, streams_;
};

TEST_F(Render, WithoutOptionsWritesWhatSpindrelWrites) {
  // The two programs take their output differently: spindrel as a second plain argument,
  // spindrel-render after -o.
  const outcome spindrel = run({sample, "plain.pdf"}, false, SPINDREL_BINARY);
  ASSERT_EQ(spindrel.status, 0) << spindrel.err;
  const outcome got = run({sample, "-o", "render.pdf"});
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.out, "");
  EXPECT_EQ(got.err, "");
  EXPECT_EQ(contents(dir_ / "render.pdf"), contents(dir_ / "plain.pdf"));
}

// Each option sets its setting, at both ends of its range; the PDF is the engine's.
TEST_F(Render, EveryOptionSetsItsSetting) {
  struct option {
    std::vector<std::string> args;
    heatmap::Settings want;
  };
  // Starts from default settings and applies one change, so an expected value differs from the
  // defaults only in the fields its case names. Cases expecting plain defaults check that a later
  // option undoes an earlier one, or that a value such as --limit 0 equals the default.
  auto with = [](auto change) {
    heatmap::Settings s;
    change(s);
    return s;
  };
  // Chosen holds row positions counted from zero: G01 is 0, G05 is 4 and G48 is 47. The expected
  // lists stand in row order even where the options or names.txt give the names in reverse. With
  // --row-labels all, ChosenOnly stays false and the names serve the highlight alone.
  const std::vector<option> cases = {
      {{"--gap", "15"}, with([](auto& s) { s.Gap = 15; })},
      {{"--gap=90"}, with([](auto& s) { s.Gap = 90; })},
      {{"--column-label-max", "5"}, with([](auto& s) { s.LabelSize = 5; })},
      {{"--column-label-max", "12"}, with([](auto& s) { s.LabelSize = 12; })},
      {{"--row-label-size", "4"}, with([](auto& s) { s.RowLabelSize = 4; })},
      {{"--row-label-size", "16"}, with([](auto& s) { s.RowLabelSize = 16; })},
      {{"--row-labels", "none"}, with([](auto& s) { s.RowLabels = false; })},
      {{"--row-labels", "all"}, heatmap::Settings{}},
      {{"--no-tree"}, with([](auto& s) { s.Tree = false; })},
      {{"--no-tree", "--tree"}, heatmap::Settings{}},
      {{"--no-legend"}, with([](auto& s) { s.Legend = false; })},
      {{"--no-legend", "--legend"}, heatmap::Settings{}},
      {{"--gap", "20", "--gap", "40"}, with([](auto& s) { s.Gap = 40; })},
      {{"--palette", "viridis"}, with([](auto& s) { s.Scale = heatmap::Palette::Viridis; })},
      {{"--palette", "blue-orange"}, with([](auto& s) { s.Scale = heatmap::Palette::BlueOrange; })},
      {{"--limit", "1"}, with([](auto& s) { s.Limit = 1; })},
      {{"--limit", "4.5"}, with([](auto& s) { s.Limit = 4.5; })},
      {{"--limit", "0"}, heatmap::Settings{}},
      {{"--legend-title", "log2 FC"}, with([](auto& s) { s.LegendTitle = "log2 FC"; })},
      {{"--missing", "grey"}, with([](auto& s) { s.ShowMissing = true; })},
      {{"--groups", "2"}, with([](auto& s) { s.Groups = 2; })},
      {{"--groups", "15"}, with([](auto& s) { s.Groups = 15; })},
      {{"--group-ring"}, with([](auto& s) { s.GroupRing = true; })},
      {{"--group-ring", "--no-group-ring"}, heatmap::Settings{}},
      {{"--row-labels", "chosen", "--label", "G05", "--label=G01"}, with([](auto& s) {
         s.ChosenOnly = true;
         s.Chosen = {0, 4};
       })},
      // Names alone write only theirs; in any letter case when no row has the very name.
      {{"--label", "g48"}, with([](auto& s) {
         s.ChosenOnly = true;
         s.Chosen = {47};
       })},
      {{"--label", "G02", "--row-labels", "all", "--highlight"}, with([](auto& s) {
         s.Highlight = true;
         s.Chosen = {1};
       })},
      {{"--label-file", "names.txt"}, with([](auto& s) {
         s.ChosenOnly = true;
         s.Chosen = {2, 9};
       })},
      {{"--highlight", "--no-highlight"}, heatmap::Settings{}},
  };
  write("names.txt", "G10\nG03\n");
  for (const option& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {sample, "-o", "out.pdf"});
    const outcome got = run(args);
    // Every case writes the same out.pdf. Stopping at a failed run keeps the comparison below from
    // reading the chart of the case before.
    ASSERT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(contents(dir_ / "out.pdf"), enginePDF(sample, c.want));
  }
  // Every setting in the table has its option here.
  for (const heatmap::settingField& f : heatmap::settingFields()) {
    bool named = false;
    for (const option& c : cases) {
      // Compares by prefix, so that the joined form counts as well: "--gap=90" names the option
      // "--gap".
      for (const std::string& a : c.args) named |= a.starts_with(f.option());
    }
    EXPECT_TRUE(named) << f.option();
  }
}

TEST_F(Render, RefusesBadUsageWithStatusTwoAndWritesNothing) {
  // Each message is given without the program's name and the usage line, which the loop adds
  // around it. Ranges are tried just outside their ends, such as 14 and 91 for a gap of 15 to 90.
  // In the --out-dir case both inputs share the stem "sample", so both would become
  // d/sample-heatmap.pdf.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{}, "需要至少一个输入 CSV 文件。"},
      {{"--gap", "14", sample}, "选项 --gap 需要 15 到 90 之间的整数，而不是 14。"},
      {{"--gap", "91", sample}, "选项 --gap 需要 15 到 90 之间的整数，而不是 91。"},
      {{"--gap", "30.5", sample}, "选项 --gap 需要 15 到 90 之间的整数，而不是 30.5。"},
      {{"--gap", "wide", sample}, "选项 --gap 需要 15 到 90 之间的整数，而不是 wide。"},
      {{sample, "--gap"}, "选项 --gap 需要一个值。"},
      {{"--column-label-max", "13", sample},
       "选项 --column-label-max 需要 5 到 12 之间的整数，而不是 13。"},
      {{"--row-label-size", "3", sample},
       "选项 --row-label-size 需要 4 到 16 之间的整数，而不是 3。"},
      {{"--palette", "rainbow", sample},
       "选项 --palette 需要 default、centred、blue-orange、purple-green 或 viridis，而不是 "
       "rainbow。"},
      {{"--limit", "5.5", sample},
       "选项 --limit 需要 0（自动）或 1 到 5 之间、以 0.5 为步长的数，而不是 5.5。"},
      {{"--legend-title", "thirteen char", sample},
       "选项 --legend-title 需要 至多 12 个可打印 ASCII 字符，而不是 thirteen char。"},
      {{"--missing", "zero", sample}, "选项 --missing 需要 mean 或 grey，而不是 zero。"},
      {{"--groups", "1", sample}, "选项 --groups 需要 0（自动）或 2 到 15 之间的整数，而不是 1。"},
      {{"--row-labels", "some", sample},
       "选项 --row-labels 需要 all、chosen 或 none，而不是 some。"},
      {{"--label-file", "none.txt", sample}, "none.txt: open none.txt: No such file or directory"},
      {{"--format", "jpeg", sample}, "选项 --format 需要 pdf、pdf-embedded、png、tiff 或 svg。"},
      {{"--dpi", "200", "--format", "png", sample}, "选项 --dpi 需要 150、300 或 600。"},
      {{"--dpi", "150", sample}, "--dpi 只用于 png 与 tiff 格式。"},
      {{"--jobs", "0", sample}, "选项 --jobs 需要 1 到 1024 之间的整数。"},
      {{"--jobs", "two", sample}, "选项 --jobs 需要 1 到 1024 之间的整数。"},
      {{"--tree-less", sample}, "未知的选项：--tree-less"},
      {{"-o", "a.pdf", sample, sample}, "-o 只能用于一个输入文件；多个文件请用 --out-dir。"},
      {{"-o", "a.pdf", "--out-dir", "d", sample}, "-o 与 --out-dir 不能同时使用。"},
      {{"--cluster-table", "t.csv", sample, sample}, "--cluster-table 只能用于一个输入文件。"},
      {{"--cluster-table", "t.pdf", "-o", "t.pdf", sample},
       "聚类分组表不能与图写到同一个文件 t.pdf。"},
      {{"--out-dir", "d", sample, data + "/../../examples/sample.csv"},
       sample + " 与 " + data +
           "/../../examples/sample.csv 会写到同一个文件 d/sample-heatmap.pdf。"},
      {{"--settings", "none.json", sample}, "none.json: open none.json: No such file or directory"},
  };
  for (const auto& [args, message] : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const outcome got = run(args);
    EXPECT_EQ(got.status, 2);
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(got.err, "spindrel-render: " + message + "\n" + usageLine);
  }
  EXPECT_TRUE(written().empty()) << ::testing::PrintToString(written());
  // written() lists no folders, so this checks that the refused run did not even create its output
  // folder.
  EXPECT_FALSE(fs::exists(dir_ / "d"));
}

TEST_F(Render, ManyFilesWithOneBadWriteTheOthersAndSayWhichFailed) {
  const std::string good = contents(sample);
  write("a.csv", good);
  // A header without data rows fails while being read; missing.csv is never created and fails on
  // opening. Both stand among good files, and the errors are expected in the order of the
  // arguments.
  write("b.csv", "name,x,y\n");
  write("c.data.csv", good);
  const outcome got = run({"--out-dir", "out", "a.csv", "b.csv", "c.data.csv", "missing.csv"});
  EXPECT_EQ(got.status, 1);
  EXPECT_EQ(got.out, "");
  EXPECT_EQ(got.err,
            "b.csv: CSV 表头下需要至少一行数据。\n"
            "missing.csv: open missing.csv: No such file or directory\n");
  // The inputs appear because they lie in the same folder. Only the last extension is replaced, so
  // c.data.csv becomes c.data-heatmap.pdf.
  EXPECT_EQ(written(), (std::vector<std::string>{"a.csv", "b.csv", "c.data.csv",
                                                 "out/a-heatmap.pdf", "out/c.data-heatmap.pdf"}));
  const std::string pdf = enginePDF(sample, {});
  EXPECT_EQ(contents(dir_ / "out/a-heatmap.pdf"), pdf);
  EXPECT_EQ(contents(dir_ / "out/c.data-heatmap.pdf"), pdf);
  // Without --out-dir each chart goes beside its input.
  fs::create_directory(dir_ / "in");
  write("in/x.csv", good);
  ASSERT_EQ(run({"in/x.csv"}).status, 0);
  EXPECT_EQ(contents(dir_ / "in/x-heatmap.pdf"), pdf);
}

TEST_F(Render, JobsInParallelGiveTheBytesOfOneAtATime) {
  std::vector<std::string> inputs;
  for (int i = 0; i < 8; ++i) {
    std::string csv = "id,a,b,c\n";
    // File i has 30 + i rows and values shifted by i, so no two inputs are alike and a chart
    // written under another job's name can be noticed. For i = 2 and r = 3 the row is "r3,1,4,11":
    // 23 % 11, 9 % 5 and 11 % 13.
    for (int r = 0; r < 30 + i; ++r) {
      csv += "r" + std::to_string(r) + "," + std::to_string((r * 7 + i) % 11) + "," +
             std::to_string((r * 3) % 5) + "," + std::to_string((r * r + i) % 13) + "\n";
    }
    inputs.push_back("f" + std::to_string(i) + ".csv");
    write(inputs.back(), csv);
  }
  std::vector<std::string> kinds = {"pdf", "svg"};
  if (SPINDREL_WITH_STUDIO) kinds.push_back("png");  // drawn with the studio's code
  for (const std::string& format : kinds) {
    SCOPED_TRACE(format);
    std::vector<std::string> one = {"--format", format, "--dpi",     "150",
                                    "--gap",    "45",   "--out-dir", "one"};
    // Elements 2 and 3 are "--dpi" and "150", which the command refuses for pdf and svg.
    if (format != "png") one.erase(one.begin() + 2, one.begin() + 4);
    std::vector<std::string> four = one;
    // The folder name is still the last element here; it has to be replaced before the job count
    // and the inputs are appended.
    four.back() = "four";
    four.insert(four.end(), {"--jobs", "4"});
    one.insert(one.end(), inputs.begin(), inputs.end());
    four.insert(four.end(), inputs.begin(), inputs.end());
    ASSERT_EQ(run(one).status, 0);
    const outcome got = run(four);
    ASSERT_EQ(got.status, 0) << got.err;
    for (const std::string& input : inputs) {
      const std::string name = input.substr(0, input.size() - 4) + "-heatmap." +
                               (format == std::string("png") ? "png" : format);
      // contents() gives an empty string for a file it can't read, so without this check two
      // missing charts would count as equal.
      EXPECT_FALSE(contents(dir_ / "one" / name).empty()) << name;
      EXPECT_EQ(contents(dir_ / "four" / name), contents(dir_ / "one" / name)) << name;
    }
    fs::remove_all(dir_ / "one");
    fs::remove_all(dir_ / "four");
  }
}

// Width and height from a PNG's header.
std::pair<int, int> pngSize(const std::string& png) {
  // A PNG has an 8-byte signature with "PNG" at offsets 1 to 3, then the length and type of the
  // header chunk, then width at 16 and height at 20. Shorter or other data gives {0, 0}.
  if (png.size() < 24 || png.compare(1, 3, "PNG") != 0) return {0, 0};
  auto word = [&](size_t at) {
    // The numbers are big-endian. The casts matter where char is signed: 1200 is stored as 0, 0,
    // 4, 176, and 176 would otherwise turn negative and spoil the sum 4 * 256 + 176.
    return int((uint8_t(png[at]) << 24) | (uint8_t(png[at + 1]) << 16) |
               (uint8_t(png[at + 2]) << 8) | uint8_t(png[at + 3]));
  };
  return {word(16), word(20)};
}

TEST_F(Render, FormatsFollowTheOutputNameWithoutADisplay) {
  if (!SPINDREL_WITH_STUDIO) {
    const outcome got = run({sample, "-o", "a.png"});
    EXPECT_EQ(got.status, 2);
    EXPECT_EQ(got.err, "spindrel-render: 这一版本没有 PNG 与 TIFF 输出。\n" + usageLine);
    GTEST_SKIP() << "PNG and TIFF are drawn with the studio's code, which this build leaves out";
  }
  ASSERT_EQ(run({sample, "-o", "a.png"}).status, 0);
  // The second run shows the scale: 1200 pixels at 150 dpi are 8 inches, so 2400 pixels without
  // --dpi mean a default of 300.
  EXPECT_EQ(pngSize(contents(dir_ / "a.png")), std::make_pair(2400, 2400));
  ASSERT_EQ(run({sample, "-o", "b.png", "--dpi", "150"}).status, 0);
  EXPECT_EQ(pngSize(contents(dir_ / "b.png")), std::make_pair(1200, 1200));
  ASSERT_EQ(run({sample, "-o", "c.TIFF"}).status, 0);
  // "II*" opens a little-endian TIFF. The capital extension also shows that the format is
  // recognised in either letter case.
  EXPECT_TRUE(contents(dir_ / "c.TIFF").starts_with("II*"));
  ASSERT_EQ(run({sample, "-o", "d.svg"}).status, 0);
  EXPECT_NE(contents(dir_ / "d.svg").find("<svg"), std::string::npos);
  ASSERT_EQ(run({sample, "-o", "e.pdf", "--format", "pdf-embedded"}).status, 0);
  // /FontFile2 is the PDF key under which an embedded TrueType font program is stored.
  EXPECT_NE(contents(dir_ / "e.pdf").find("/FontFile2"), std::string::npos);
  ASSERT_EQ(run({sample, "--format", "tiff", "--out-dir", "t"}).status, 0);
  EXPECT_TRUE(fs::exists(dir_ / "t/sample-heatmap.tif"));
  // A name the format does not take is the writer's refusal, for that file.
  const outcome wrong = run({sample, "-o", "f.png", "--format", "svg"});
  EXPECT_EQ(wrong.status, 1);
  EXPECT_EQ(wrong.err, sample + ": 输出文件请使用 .svg 扩展名。\n");
}

TEST_F(Render, SettingsFileAndOptionsOverIt) {
  heatmap::Settings saved;
  saved.Gap = 60;
  saved.Tree = false;
  write("saved.json", heatmap::settingsJSON(saved));
  ASSERT_EQ(run({"--settings", "saved.json", sample, "-o", "a.pdf"}).status, 0);
  EXPECT_EQ(contents(dir_ / "a.pdf"), enginePDF(sample, saved));
  // Options win over the file, before or after it.
  ASSERT_EQ(
      run({"--tree", "--settings", "saved.json", "--gap", "20", sample, "-o", "b.pdf"}).status, 0);
  // Only the two settings given as options differ from the file. --tree stands before --settings
  // and --gap after it, so both orders are covered in one run.
  heatmap::Settings over = saved;
  over.Gap = 20;
  over.Tree = true;
  EXPECT_EQ(contents(dir_ / "b.pdf"), enginePDF(sample, over));

  // Two things are wrong here, a gap below 15 and an unknown key; the expected message names the
  // unknown key alone. A bad settings file counts as bad usage, so the status is 2.
  write("bad.json", R"({"format": "spindrel-settings", "version": 1, "gap": 5, "hue": 1})");
  const outcome got = run({"--settings", "bad.json", sample});
  EXPECT_EQ(got.status, 2);
  EXPECT_EQ(got.err, "spindrel-render: bad.json: 设置文件含有未知的设置项：hue。\n" + usageLine);
}

TEST_F(Render, NamesMissingFromAFileFailThatFile) {
  // The sample has G01 but no TP53, while b.csv has both. The error names just the missing one,
  // and b.csv is still drawn after a.csv has failed.
  write("a.csv", contents(sample));
  write("b.csv", "id,x,y\nTP53,1,2\nG01,2,1\nMYC,3,3\n");
  const outcome got =
      run({"--label", "TP53", "--label", "G01", "--out-dir", "o", "a.csv", "b.csv"});
  EXPECT_EQ(got.status, 1);
  EXPECT_EQ(got.err, "a.csv: 找不到行名：TP53。\n");
  EXPECT_TRUE(fs::exists(dir_ / "o/b-heatmap.pdf"));
}

TEST_F(Render, ClusterTableBesideTheChart) {
  ASSERT_EQ(run({sample, "--no-tree", "--cluster-table", "t.csv", "-o", "a.pdf"}).status, 0);
  ASSERT_EQ(run({sample, "--cluster-table", "u.csv", "-o", "b.pdf"}).status, 0);
  auto doc = heatmap::Open(sample);
  ASSERT_TRUE(doc);
  // The second argument follows the tree option: false for the run with --no-tree, true for the
  // one with the tree drawn.
  EXPECT_EQ(contents(dir_ / "t.csv"), heatmap::clusterTable(**doc, false));
  EXPECT_EQ(contents(dir_ / "u.csv"), heatmap::clusterTable(**doc, true));
  // A table aimed at the input is refused as that file's failure, with status 1, unlike a table
  // aimed at the chart's own file, which is bad usage with status 2.
  const outcome same = run({sample, "--cluster-table", sample, "-o", "c.pdf"});
  EXPECT_EQ(same.status, 1);
  EXPECT_EQ(same.err, sample + ": 输出文件不能覆盖输入文件。\n");
}

TEST_F(Render, ShowsProgressOnlyOnATerminal) {
  write("a.csv", contents(sample));
  write("b.csv", contents(sample));
  write("bad.csv", "x\n");
  const outcome terminal = run({"--out-dir", "o", "a.csv", "bad.csv", "b.csv"}, true);
  EXPECT_EQ(terminal.status, 1);
  EXPECT_NE(terminal.err.find("[1/3] a.csv"), std::string::npos) << terminal.err;
  EXPECT_NE(terminal.err.find("[3/3] b.csv"), std::string::npos) << terminal.err;
  // The error stands on a line of its own, the progress cleared before it.
  EXPECT_NE(terminal.err.find("\r\033[Kbad.csv: "), std::string::npos) << terminal.err;
  // "\r" returns to the start of the line and "\033[K" erases to its end, so the last progress
  // text is gone when the command exits.
  EXPECT_TRUE(terminal.err.ends_with("\r\033[K")) << terminal.err;
  const outcome file = run({"--out-dir", "p", "a.csv", "bad.csv", "b.csv"});
  // With standard error in a file, no progress counter may appear, and the single line break
  // belongs to the error about bad.csv.
  EXPECT_EQ(file.err.find('['), std::string::npos) << file.err;
  EXPECT_EQ(std::count(file.err.begin(), file.err.end(), '\n'), 1);
}

TEST_F(Render, HelpNamesEveryOptionAndVersionItsNumber) {
  for (const std::string flag : {"--help", "-h"}) {
    const outcome help = run({flag});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    for (const std::string option :
         {"-o,--output FILE", "--out-dir DIR", "--format pdf|pdf-embedded|png|tiff|svg",
          "--dpi 150|300|600", "--cluster-table FILE.csv", "--settings FILE.json", "--jobs N",
          "--version"}) {
      EXPECT_NE(help.out.find(option), std::string::npos) << option;
    }
    for (const heatmap::settingField& f : heatmap::settingFields()) {
      // The spaces around the name demand a whole option at the start of its entry: "--tree" is
      // not found inside "--no-tree", nor "--label" inside "--label-file".
      EXPECT_NE(help.out.find("  " + f.option() + " "), std::string::npos) << f.option();
    }
  }
  const outcome version = run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "spindrel-render 0.1.0\n");
}

}  // namespace
