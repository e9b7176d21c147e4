// settingsfile_test.cpp: the studio's settings files and its copied command, checked against
// the built spindrel-render.
#include "internal/heatmap/settingsfile.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "demo_csv.h"
#include "internal/desktop/studio.h"
#include "tests/fake_platform.h"

namespace desktop {
namespace {

QByteArray readAll(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

void writeAll(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

// Runs a shell command line in `folder` without a display; its exit status.
int shell(const QString& line, const QString& folder) {
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(name);
  // The command as the studio copies it, with the built program in place of the installed one.
  env.insert("PATH", QFileInfo(SPINDREL_RENDER_BINARY).absolutePath() + ":" + env.value("PATH"));
  process.setProcessEnvironment(env);
  process.setWorkingDirectory(folder);
  process.start("sh", {"-c", line});
  if (!process.waitForFinished(60000)) return -1;
  EXPECT_EQ(process.readAllStandardError(), "");
  return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

class StudioSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.isValid());
    auto made = studio::make(demoCSV, fake.system());
    ASSERT_TRUE(made.has_value()) << made.error().Message;
    s = std::move(*made);
    // A name a shell must have quoted.
    csv = folder.filePath("my data.csv");
    writeAll(csv, QByteArray(demoCSV.data(), qsizetype(demoCSV.size())));
    s->open(csv);
    waitIdle();
    ASSERT_EQ(s->fileName(), "my data.csv");
  }

  void waitIdle() {
    ASSERT_TRUE(QTest::qWaitFor([&] { return !s->locked(); }, 20000));
  }

  // A settings change is laid out once the window has had its turn.
  void waitLaidOut(const heatmap::Settings& settings) {
    EXPECT_TRUE(QTest::qWaitFor([&] { return s->laidOut() == settings; }, 5000));
  }

  static heatmap::Settings changed() {
    heatmap::Settings c;
    c.Gap = 52;
    c.LabelSize = 11;
    c.RowLabelSize = 9;
    c.Tree = false;
    c.Scale = heatmap::Palette::PurpleGreen;
    c.Limit = 3.5;
    c.LegendTitle = "z score";
    c.ShowMissing = true;
    c.Groups = 3;
    c.GroupRing = true;
    return c;
  }

  QTemporaryDir folder;
  fakePlatform fake;
  std::unique_ptr<studio> s;
  QString csv;
};

// The studio's export, its saved settings given to spindrel-render, and its copied command
// all make the same file.
TEST_F(StudioSettings, StudioFileAndCommandMakeTheSameBytes) {
  // Three rows chosen, only their names written and highlighted.
  heatmap::Settings shown = changed();
  shown.ChosenOnly = true;
  shown.Highlight = true;
  shown.Chosen = {1, 16, 39};
  s->settings = shown;
  fake.saveAs = folder.filePath("studio.pdf");
  s->exportPDF();
  waitIdle();
  fake.saveAs = folder.filePath("saved");
  s->saveSettings();
  waitIdle();
  EXPECT_EQ(fake.offered, folder.filePath("my data-settings.json"));
  const QString saved = folder.filePath("saved.json");
  EXPECT_EQ(s->status.value(), (notice{"已导出 " + saved, saved, false}));
  auto read = heatmap::readSettings(saved.toStdString());
  ASSERT_TRUE(read) << read.error().Message;
  heatmap::Settings named = shown;
  named.Chosen.clear();
  EXPECT_EQ(*read, (heatmap::settingsFile{named, {"G02", "G17", "G40"}}));

  const QByteArray exported = readAll(folder.filePath("studio.pdf"));
  ASSERT_TRUE(exported.startsWith("%PDF-1.4"));
  ASSERT_EQ(shell("spindrel-render --settings saved.json 'my data.csv' -o fig.pdf", folder.path()),
            0);
  EXPECT_EQ(readAll(folder.filePath("fig.pdf")), exported);

  // The other formats too, the images drawn by the studio module the command loads.
  for (const char* name : {"studio.svg", "studio.png", "studio.tif"}) {
    fake.saveAs = folder.filePath(name);
    const QString ext = extension(fake.saveAs);
    if (ext == ".svg") s->exportSVG();
    if (ext == ".png") s->exportPNG();
    if (ext == ".tif") s->exportTIFF();
    waitIdle();
    ASSERT_EQ(
        shell("spindrel-render --settings saved.json 'my data.csv' -o fig" + ext, folder.path()),
        0);
    EXPECT_EQ(readAll(folder.filePath("fig" + ext)), readAll(fake.saveAs)) << name;
    EXPECT_FALSE(readAll(fake.saveAs).isEmpty()) << name;
  }

  s->copyCommand();
  const QString command = QGuiApplication::clipboard()->text();
  EXPECT_EQ(command,
            "spindrel-render --gap 52 --column-label-max 11 --row-label-size 9 "
            "--row-labels chosen --no-tree --palette purple-green --limit 3.5 "
            "--legend-title 'z score' --missing grey --groups 3 --group-ring --highlight "
            "--label G02 --label G17 --label G40 -o '" +
                folder.filePath("my data-heatmap.pdf") + "' '" + csv + "'");
  EXPECT_EQ(s->status.value().message, "已复制命令");
  ASSERT_EQ(shell(command, folder.path()), 0);
  EXPECT_EQ(readAll(folder.filePath("my data-heatmap.pdf")), exported);
}

// A change the panel shows but the window has not laid out yet is what is saved and copied.
TEST_F(StudioSettings, SavingAndCopyingTakeTheChangeJustMade) {
  s->settings = changed();
  fake.saveAs = folder.filePath("now.json");
  s->saveSettings();
  waitIdle();
  auto read = heatmap::readSettings(fake.saveAs.toStdString());
  ASSERT_TRUE(read) << read.error().Message;
  EXPECT_EQ(*read, (heatmap::settingsFile{changed(), {}}));
  heatmap::Settings wide;
  wide.Gap = 80;
  s->settings = wide;
  EXPECT_TRUE(s->renderCommand().startsWith("spindrel-render --gap 80 -o "));
}

TEST_F(StudioSettings, LoadingAFileSetsTheSettingsAndLaysOut) {
  const QString file = folder.filePath("s.json");
  writeAll(file, QByteArray::fromStdString(heatmap::settingsJSON(changed())));
  fake.chosen = {file};
  s->pickSettings();
  waitIdle();
  EXPECT_EQ(s->settings.value(), changed());
  waitLaidOut(changed());

  // A dropped settings file loads as well; a CSV file still opens.
  writeAll(file, R"({"format": "spindrel-settings", "version": 1, "gap": 20})");
  s->drop({file});
  waitIdle();
  heatmap::Settings gap;
  gap.Gap = 20;
  waitLaidOut(gap);

  writeAll(file, R"({"format": "spindrel-settings", "version": 1, "gap": 200})");
  s->drop({file});
  waitIdle();
  EXPECT_EQ(s->status.value(),
            (notice{"设置项 gap 需要 15 到 90 之间的整数，而不是 200。", "", true}));
  EXPECT_EQ(s->laidOut(), gap);

  // Names choose the shown data set's rows; those it lacks are counted.
  writeAll(file, R"({"format": "spindrel-settings", "version": 1, "row_labels": "chosen",
                     "labels": ["g03", "NOPE", "G10"]})");
  s->drop({file});
  waitIdle();
  EXPECT_TRUE(QTest::qWaitFor([&] { return s->laidOut().ChosenOnly; }, 5000));
  EXPECT_EQ(s->laidOut().Chosen, (std::vector<int64_t>{2, 9}));
  EXPECT_EQ(s->status.value(), (notice{"1 个行名未找到", "", true}));

  s->open(QString());  // the sample: no file for a command to name
  waitIdle();
  EXPECT_EQ(s->renderCommand(), "");
}

}  // namespace
}  // namespace desktop
