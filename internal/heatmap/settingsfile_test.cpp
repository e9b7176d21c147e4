/*
 * Checks that settings survive the trip to text and back, that bad input is refused with an exact
 * message, and that the copied command is quoted for a shell. Many cases come as pairs in tables,
 * run through parseSettings, a setting's own `set` or shellQuoted. `changed` supplies the settings
 * shared by the round trip, file and command tests. One test touches the disk: it saves, reads,
 * deletes the file and reads again, in that order. The rest work in memory, and no test needs
 * another to have run.
 */
#include "internal/heatmap/settingsfile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace heatmap {
namespace {

// Moves each row of the table off its default, so the command made from it names every option.
// ChosenOnly stays false: with RowLabels off, row_labels is written as "none", and reading that
// back clears ChosenOnly, so a true there wouldn't survive the trip.
Settings changed() {
  Settings s;
  s.Gap = 45;
  s.LabelSize = 12;
  s.RowLabelSize = 4;
  s.RowLabels = false;
  s.Tree = false;
  s.Legend = false;
  s.Scale = Palette::Viridis;
  s.Limit = 2.5;
  s.LegendTitle = "log2 'FC'";
  s.ShowMissing = true;
  s.Groups = 4;
  s.GroupRing = true;
  s.Highlight = true;
  return s;
}

TEST(SettingsFile, WritesEveryKeyAndReadsItBack) {
  // The full text is compared, so a new row, a changed default or another order shows up here.
  EXPECT_EQ(settingsJSON(Settings{}),
            "{\n"
            "  \"format\": \"spindrel-settings\",\n"
            "  \"version\": 1,\n"
            "  \"gap\": 30,\n"
            "  \"column_label_max\": 7,\n"
            "  \"row_label_size\": 16,\n"
            "  \"row_labels\": \"all\",\n"
            "  \"tree\": true,\n"
            "  \"legend\": true,\n"
            "  \"palette\": \"default\",\n"
            "  \"limit\": 0,\n"
            "  \"legend_title\": \"Exp\",\n"
            "  \"missing\": \"mean\",\n"
            "  \"groups\": 0,\n"
            "  \"group_ring\": false,\n"
            "  \"highlight\": false,\n"
            "  \"labels\": []\n"
            "}\n");
  Settings chosen;
  chosen.ChosenOnly = true;
  const std::vector<settingsFile> files = {
      {Settings{}, {}}, {changed(), {"TP53", "-x", "a \"b\""}}, {chosen, {"MYC"}}};
  for (const settingsFile& f : files) {
    auto read = parseSettings(settingsJSON(f.settings, f.labels));
    ASSERT_TRUE(read) << read.error().Message;
    EXPECT_EQ(*read, f);
  }
  EXPECT_NE(settingsJSON(chosen).find("\"row_labels\": \"chosen\""), std::string::npos);
}

TEST(SettingsFile, MissingKeysTakeTheirDefaults) {
  auto read = parseSettings(R"({"format": "spindrel-settings", "version": 1, "gap": 60})");
  ASSERT_TRUE(read) << read.error().Message;
  Settings want;
  want.Gap = 60;
  EXPECT_EQ(*read, (settingsFile{want, {}}));
}

TEST(SettingsFile, RefusesWhatIsNotASettingsFileOfThisVersion) {
  const std::string head = R"({"format": "spindrel-settings", "version": 1, )";
  // For gap, 91 and 14.5 fall outside the range, 30.5 is inside but off the step of 1, and "30" is
  // the wrong JSON type, whose message doesn't quote the value.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"{", "设置文件不是有效的 JSON（第 2 字节处）。"},
      {"[1]", R"(不是 Spindrel 绘图设置文件：需要 "format": "spindrel-settings"。)"},
      {R"({"gap": 30})", R"(不是 Spindrel 绘图设置文件：需要 "format": "spindrel-settings"。)"},
      {R"({"format": "spindrel-settings"})", "设置文件需要整数 \"version\"。"},
      {R"({"format": "spindrel-settings", "version": 2})",
       "不支持设置文件版本 2，本程序读取版本 1。"},
      {head + R"("gap": 30, "colour": 1, "Tree": false})",
       "设置文件含有未知的设置项：Tree、colour。"},
      {head + R"("gap": 91})", "设置项 gap 需要 15 到 90 之间的整数，而不是 91。"},
      {head + R"("gap": 14.5})", "设置项 gap 需要 15 到 90 之间的整数，而不是 14.5。"},
      {head + R"("gap": 30.5})", "设置项 gap 需要 15 到 90 之间的整数，而不是 30.5。"},
      {head + R"("gap": "30"})", "设置项 gap 需要 15 到 90 之间的整数。"},
      {head + R"("column_label_max": 4})",
       "设置项 column_label_max 需要 5 到 12 之间的整数，而不是 4。"},
      {head + R"("row_label_size": 17})",
       "设置项 row_label_size 需要 4 到 16 之间的整数，而不是 17。"},
      {head + R"("row_labels": "some"})",
       "设置项 row_labels 需要 all、chosen 或 none，而不是 \"some\"。"},
      {head + R"("labels": "TP53"})", "设置项 labels 需要行名字符串的数组。"},
      {head + R"("labels": ["TP53", 1]})", "设置项 labels 需要行名字符串的数组。"},
      {head + R"("tree": 1})", "设置项 tree 需要 true 或 false。"},
      {head + R"("palette": "rainbow"})",
       "设置项 palette 需要 default、centred、blue-orange、purple-green 或 viridis，而不是 "
       "\"rainbow\"。"},
      {head + R"("limit": 0.5})",
       "设置项 limit 需要 0（自动）或 1 到 5 之间、以 0.5 为步长的数，而不是 0.5。"},
      {head + R"("limit": 2.25})",
       "设置项 limit 需要 0（自动）或 1 到 5 之间、以 0.5 为步长的数，而不是 2.25。"},
      {head + R"("legend_title": "a very long title"})",
       "设置项 legend_title 需要 至多 12 个可打印 ASCII 字符，而不是 \"a very long title\"。"},
      {head + R"("legend_title": "é"})",
       "设置项 legend_title 需要 至多 12 个可打印 ASCII 字符，而不是 \"é\"。"},
      {head + R"("missing": "zero"})", "设置项 missing 需要 mean 或 grey，而不是 \"zero\"。"},
      {head + R"("groups": 1})", "设置项 groups 需要 0（自动）或 2 到 15 之间的整数，而不是 1。"},
      {head + R"("groups": 16})", "设置项 groups 需要 0（自动）或 2 到 15 之间的整数，而不是 16。"},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    auto read = parseSettings(text);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().Message, message);
  }
}

TEST(SettingsFile, TakesEachRangeToItsEnds) {
  const std::vector<std::pair<std::string, double Settings::*>> ends = {
      {"gap", &Settings::Gap},
      {"column_label_max", &Settings::LabelSize},
      {"row_label_size", &Settings::RowLabelSize}};
  for (const auto& [key, field] : ends) {
    const settingField* f = findSetting(key);
    ASSERT_NE(f, nullptr);
    // Every field meets the ends of all three ranges, so the foreign ones serve as values to
    // refuse: 12 suits both label sizes but lies below the gap's 15, and 90 suits only the gap.
    for (double value :
         {leastGap, mostGap, leastLabelSize, mostLabelSize, leastRowLabelSize, mostRowLabelSize}) {
      Settings s;
      const bool within =
          (field == &Settings::Gap && value >= leastGap && value <= mostGap) ||
          (field == &Settings::LabelSize && value >= leastLabelSize && value <= mostLabelSize) ||
          (field == &Settings::RowLabelSize && value >= leastRowLabelSize &&
           value <= mostRowLabelSize);
      EXPECT_EQ(f->set(s, std::to_string(int(value))), within) << key << " " << value;
      if (within) {
        EXPECT_EQ(s.*field, value);
      }
    }
    Settings s;
    // "", " 30" and "+30" fail to parse; "30 ", "0x1e" and "30pt" parse only in part, "0x1e" as 0
    // up to the x; "nan" and "inf" parse and fall to the range test. Since 30 lies only in the
    // gap's range, that field is the one where the form alone decides.
    for (std::string bad : {"", " 30", "30 ", "+30", "0x1e", "30pt", "nan", "inf"}) {
      EXPECT_FALSE(f->set(s, bad)) << key << " '" << bad << "'";
    }
  }
}

TEST(SettingsFile, ReadsAndReplacesFiles) {
  const std::string path = ::testing::TempDir() + "spindrel-settings-test.json";
  ASSERT_TRUE(saveSettings(changed(), {"G01"}, path));
  auto read = readSettings(path);
  ASSERT_TRUE(read) << read.error().Message;
  EXPECT_EQ(*read, (settingsFile{changed(), {"G01"}}));
  // With the file gone the second read fails in fopen. The reason in the message is the system's
  // wording for a missing file.
  std::remove(path.c_str());
  auto missing = readSettings(path);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message, "open " + path + ": No such file or directory");
}

TEST(RenderCommand, QuotesForAShellAndNamesOnlyWhatDiffers) {
  const std::vector<std::pair<std::string, std::string>> words = {
      {"data.csv", "data.csv"},         {"/home/a/run_1/x-y.csv", "/home/a/run_1/x-y.csv"},
      {"my data.csv", "'my data.csv'"}, {"it's.csv", "'it'\\''s.csv'"},
      {"$HOME*.csv", "'$HOME*.csv'"},   {"", "''"},
      {"数据.csv", "'数据.csv'"},
  };
  for (const auto& [word, quoted] : words) EXPECT_EQ(shellQuoted(word), quoted);

  EXPECT_EQ(renderCommand(Settings{}, {}, "/d/a b.csv", "/d/a b-heatmap.pdf"),
            "spindrel-render -o '/d/a b-heatmap.pdf' '/d/a b.csv'");
  // A leading '-' is handled in two ways here: the label "-x" is joined to its option by '=', and
  // the two paths get "./" in front.
  EXPECT_EQ(renderCommand(changed(), {"TP53", "-x", "a b"}, "-x.csv", "-x-heatmap.pdf"),
            "spindrel-render --gap 45 --column-label-max 12 --row-label-size 4 --row-labels none "
            "--no-tree --no-legend --palette viridis --limit 2.5 --legend-title "
            R"('log2 '\''FC'\''' --missing grey --groups 4 --group-ring --highlight )"
            "--label TP53 --label=-x --label 'a b' -o ./-x-heatmap.pdf ./-x.csv");
}

TEST(ChosenNames, NamesFindTheirRowsAndBack) {
  const std::vector<std::string> rows = {"TP53", "tp53x", "Myc", "MYC2", "BRCA1"};
  std::vector<std::string> missing;
  // "myc" has no exact row and finds "Myc" at 2; TP53 is asked for twice but row 0 appears once.
  // "tp53x" is not matched, as whole names are compared.
  EXPECT_EQ(namedRows(rows, {"BRCA1", "myc", "TP53", "TP53", "KRAS", "none"}, &missing),
            (std::vector<int64_t>{0, 2, 4}));
  EXPECT_EQ(missing, (std::vector<std::string>{"KRAS", "none"}));
  // An exact name wins over rows that match it only in another letter case.
  const std::vector<std::string> cased = {"abc", "ABC", "Abc"};
  EXPECT_EQ(namedRows(cased, {"ABC"}, nullptr), (std::vector<int64_t>{1}));
  EXPECT_EQ(namedRows(cased, {"aBC"}, nullptr), (std::vector<int64_t>{0, 1, 2}));
  // 9 and -1 name no row and are skipped; the rest keep their given order, unsorted.
  EXPECT_EQ(chosenNames(rows, {4, 0, 9, -1}), (std::vector<std::string>{"BRCA1", "TP53"}));
  // The "\r\n", the blank line, the double comma and the spaces and tabs around names yield no
  // entries of their own; "last" is found without a closing line end.
  EXPECT_EQ(labelList("TP53\r\n MYC ,BRCA1\n\n,, \tKRAS\t\nlast"),
            (std::vector<std::string>{"TP53", "MYC", "BRCA1", "KRAS", "last"}));
}

}  // namespace
}  // namespace heatmap
