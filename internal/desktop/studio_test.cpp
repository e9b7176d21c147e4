// studio_test.cpp: the studio's actions against real files, with the dialogs replaced.
#include "internal/desktop/studio.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <atomic>
#include <cstdio>
#include <random>

#include "demo_csv.h"
#include "internal/desktop/figure.h"
#include "internal/desktop/picture.h"
#include "internal/desktop/preview.h"
#include "tests/decimal_comma.h"
#include "tests/fake_platform.h"
#include "tests/genes_csv.h"

namespace desktop {
namespace {

constexpr char threeRows[] = "id,a,b,c\nr1,1,2,3\nr2,2,3,1\nr3,3,1,2\n";
const QString tooLong = "行名过长，8 英寸画布没有足够空间绘制聚类树。";

// Four rows named `name` and a number, three columns.
QByteArray rowsNamed(const std::string& name) {
  QByteArray csv = "id,a,b,c\n";
  for (int r = 0; r < 4; ++r) {
    csv += QByteArray::fromStdString(name) + QByteArray::number(r) + "," +
           QByteArray::number(r % 3) + "," + QByteArray::number((r * 5) % 7) + ",1\n";
  }
  return csv;
}

void writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

QByteArray readFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

// Rows in three noisy patterns over 8 columns: large enough that clustering takes a while.
QByteArray patternCSV(int rows) { return QByteArray::fromStdString(::patternCSV(rows, 5)); }

// What the engine reports to the studio's open, heard from its thread.
struct heard {
  std::atomic<int> reports = 0;
  std::atomic<bool> ended = false;  // reached 1
  std::function<void(double)> listener() {
    return [this](double fraction) {
      ++reports;
      if (fraction == 1) ended = true;
    };
  }
};

// A FIFO named like a CSV file: opening it blocks in the kernel until a writer comes. A writer
// comes when this goes, so that a thread still waiting on it ends.
class fifo {
 public:
  explicit fifo(QString path) : path_(std::move(path)) {
    ok_ = ::mkfifo(path_.toLocal8Bit().constData(), 0600) == 0;
  }
  ~fifo() {
    if (!ok_) return;
    const int writer = openWriter();
    if (writer >= 0) ::close(writer);
  }
  bool ok() const { return ok_; }
  // Succeeds only while a reader waits; never blocks.
  int openWriter() const { return ::open(path_.toLocal8Bit().constData(), O_WRONLY | O_NONBLOCK); }
  const QString& path() const { return path_; }

 private:
  QString path_;
  bool ok_ = false;
};

class Studio : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.isValid());
    fake.duringDialog = [this] {
      openedWhileBusy = s->busy.value();
      if (duringDialog) duringDialog();
    };
    fake.browserError = "no browser";
    auto made = studio::make(demoCSV, fake.system());
    ASSERT_TRUE(made.has_value()) << made.error().Message;
    s = std::move(*made);
  }

  // A settings change is laid out from the event loop.
  static void laidOutAgain() { QCoreApplication::processEvents(); }

  void waitIdle() {
    ASSERT_TRUE(QTest::qWaitFor([&] { return !s->locked(); }, 20000));
  }

  QString path(const char* name) const { return folder.filePath(name); }

  QTemporaryDir folder;
  // Outlive the studio that calls them.
  fakePlatform fake;
  std::function<void()> duringDialog;
  QString openedWhileBusy;
  std::unique_ptr<studio> s;
};

TEST(PathRules, ExtensionStopsAtTheLastDotOrSeparator) {
  struct Case {
    const char *path, *want;
  };
  const Case cases[] = {
      {"data.CSV", ".CSV"}, {"C:\\data\\expr.old.csv", ".csv"},
      {"a.b/c", ""},        {"name.", "."},
      {"noext", ""},        {"dir\\x.y\\z", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(extension(c.path), QString(c.want));
  }
}

TEST(PathRules, BaseNameDropsFoldersAndDrive) {
  EXPECT_EQ(baseName("/home/me/expr.csv"), "expr.csv");
  EXPECT_EQ(baseName("C:\\data\\expr.old.csv"), "expr.old.csv");
  EXPECT_EQ(baseName("C:expr.csv"), "expr.csv");
  EXPECT_EQ(baseName("expr.csv"), "expr.csv");
}

TEST_F(Studio, StartsWithTheSample) {
  EXPECT_EQ(s->fileName(), "demo.csv");
  EXPECT_EQ(s->doc.value()->matrix->Rows.size(), 48u);
  EXPECT_EQ(s->doc.value()->matrix->Columns.size(), 8u);
  EXPECT_EQ(s->view.percent.value(), 100);
  EXPECT_EQ(s->settings.value(), (heatmap::Settings{30, 7, true, true}));
  EXPECT_EQ(s->laidOut(), s->settings.value());
  EXPECT_EQ(s->status.value(), notice{});
  EXPECT_FALSE(s->locked());
}

TEST_F(Studio, CancelledDialogShowsBusyThenNothing) {
  const auto before = s->chart.value();
  s->pickCSV();
  EXPECT_TRUE(s->locked());
  waitIdle();
  EXPECT_EQ(openedWhileBusy, QString::fromUtf8(busyPicking.data()));
  EXPECT_EQ(s->status.value(), notice{});
  EXPECT_EQ(s->chart.value(), before);
}

TEST_F(Studio, DialogErrorIsReported) {
  fake.dialogError = "portal failed";
  s->pickCSV();
  waitIdle();
  EXPECT_EQ(s->status.value(), (notice{"portal failed", "", true}));
}

TEST_F(Studio, FileThatFailsKeepsTheShownData) {
  writeFile(path("bad.csv"), "id,a,b\n");
  s->view.zoom(25);
  const auto doc = s->doc.value();
  const auto chart = s->chart.value();
  fake.chosen = {path("bad.csv")};
  s->pickCSV();
  waitIdle();  // the dialog's action
  waitIdle();  // the open it started
  EXPECT_EQ(s->status.value(), (notice{"CSV 表头下需要至少一行数据。", "", true}));
  EXPECT_EQ(s->doc.value(), doc);
  EXPECT_EQ(s->chart.value(), chart);
  EXPECT_EQ(s->view.percent.value(), 125);
}

TEST_F(Studio, ChosenFileOpensAndResetsTheView) {
  writeFile(path("three.csv"), threeRows);
  s->view.zoom(50);
  fake.chosen = {path("three.csv")};
  s->pickCSV();
  waitIdle();
  waitIdle();
  EXPECT_EQ(s->fileName(), "three.csv");
  EXPECT_EQ(QString::fromStdString(s->doc.value()->Source), path("three.csv"));
  EXPECT_EQ(s->chart.value()->source, s->doc.value()->Source);
  EXPECT_EQ(s->view.percent.value(), 100);
  EXPECT_EQ(s->status.value(), notice{});
}

TEST_F(Studio, DropRule) {
  writeFile(path("DATA.CSV"), threeRows);
  writeFile(path("data.txt"), threeRows);
  writeFile(path("other.csv"), "id,a,b\nx,1,2\ny,2,1\n");

  s->drop({path("data.txt")});
  EXPECT_EQ(s->status.value(), (notice{"请选择 CSV 文件。", "", true}));
  s->drop({path("noext")});
  EXPECT_EQ(s->status.value(), (notice{"请选择 CSV 文件。", "", true}));

  s->drop({path("DATA.CSV"), path("other.csv"), path("data.txt")});
  waitIdle();
  EXPECT_EQ(s->fileName(), "DATA.CSV");
  EXPECT_EQ(s->status.value(), notice{});
}

TEST_F(Studio, SecondActionWhileBusyIsIgnored) {
  writeFile(path("three.csv"), threeRows);
  duringDialog = [&] {
    s->drop({path("three.csv")});
    s->open(QString());
    s->exportPDF();
  };
  s->pickCSV();
  waitIdle();
  EXPECT_EQ(s->fileName(), "demo.csv");
  EXPECT_TRUE(fake.offered.isEmpty());
}

TEST_F(Studio, SampleAgainMakesANewChartAndCentres) {
  const auto chart = s->chart.value();
  s->view.zoom(100);
  s->open(QString());
  waitIdle();
  EXPECT_EQ(s->doc.value(), s->sample);
  EXPECT_NE(s->chart.value(), chart);
  EXPECT_EQ(s->view.percent.value(), 100);
}

TEST_F(Studio, RereadSeesTheFileChangedOnDisk) {
  writeFile(path("data.csv"), threeRows);
  s->open(path("data.csv"));
  waitIdle();
  ASSERT_EQ(s->doc.value()->matrix->Rows.size(), 3u);
  writeFile(path("data.csv"), "id,a,b\nx,1,2\ny,2,1\n");
  s->open(QString::fromStdString(s->doc.value()->Source));
  waitIdle();
  EXPECT_EQ(s->doc.value()->matrix->Rows.size(), 2u);
}

// The studio lays out by itself, with no window or panel: a change of its settings cell is
// enough.
TEST_F(Studio, SettingsChangeRelaysOutAndClearsTheNotice) {
  s->status = notice{"已导出 x.pdf", "x.pdf", false};
  s->view.zoom(50);
  const auto chart = s->chart.value();
  s->settings = heatmap::Settings{};  // no change: nothing happens
  laidOutAgain();
  EXPECT_EQ(s->chart.value(), chart);
  EXPECT_EQ(s->status.value().saved, "x.pdf");

  s->settings = heatmap::Settings{45, 7, true, false};
  laidOutAgain();
  EXPECT_NE(s->chart.value(), chart);
  EXPECT_EQ(s->chart.value()->Settings.Gap, 45);
  EXPECT_FALSE(s->chart.value()->Settings.Legend);
  EXPECT_EQ(s->laidOut(), (heatmap::Settings{45, 7, true, false}));
  EXPECT_EQ(s->status.value(), notice{});
  EXPECT_EQ(s->view.percent.value(), 150);

  // Each row-name field alone is a change that lays out again.
  for (const heatmap::Settings& next : {heatmap::Settings{45, 7, true, false, 9, true},
                                        heatmap::Settings{45, 7, true, false, 9, false}}) {
    const auto before = s->chart.value();
    s->settings = next;
    laidOutAgain();
    EXPECT_NE(s->chart.value(), before);
    EXPECT_EQ(s->laidOut(), next);
    EXPECT_EQ(s->chart.value()->Rows.size(), next.RowLabels ? 48u : 0u);
  }
  EXPECT_EQ(s->chart.value()->Settings.RowLabelSize, 9);
}

// An open that comes before the event loop has laid a change out takes the change, as the
// panel shows it.
TEST_F(Studio, AnOpenRightAfterAChangeTakesIt) {
  const heatmap::Settings wanted{45, 9, true, false};
  s->settings = wanted;
  s->open(QString());
  waitIdle();
  EXPECT_EQ(s->laidOut(), wanted);
  EXPECT_EQ(s->chart.value()->Settings.Gap, 45);
}

TEST_F(Studio, OpeningAFileThatCannotBeLaidOutKeepsTheShownOne) {
  const auto before = s->chart.value();
  writeFile(path("long.csv"), "id,a,b\n000000000000,1,2\nx,2,1\n");
  s->open(path("long.csv"));
  waitIdle();
  // Twelve zeros are too wide for the page at the default row-name size.
  EXPECT_EQ(s->status.value().message, "行名过长，8 英寸画布没有足够空间绘制聚类树。");
  EXPECT_EQ(s->fileName(), "demo.csv");
  EXPECT_EQ(s->chart.value(), before);
}

TEST_F(Studio, FailedRelayoutKeepsTheLastGoodChart) {
  // A shown document whose every layout fails, under the chart laid out before it.
  auto unplaceable = heatmap::Parse("id,a,b\n000000000000,1,2\nx,2,1\n");
  ASSERT_TRUE(unplaceable.has_value());
  const auto before = s->chart.value();
  s->doc = *unplaceable;
  s->view.zoom(50);
  s->view.dx = 12;
  s->view.dy = -7;
  s->status = notice{"已导出 x.pdf", "x.pdf", false};

  s->settings = heatmap::Settings{45, 9, false, false};
  laidOutAgain();
  EXPECT_EQ(s->status.value(), (notice{"行名过长，8 英寸画布没有足够空间绘制聚类树。", "", true}));
  EXPECT_EQ(s->chart.value(), before);
  EXPECT_EQ(s->laidOut(), heatmap::Settings{});
  EXPECT_EQ(s->settings.value(), (heatmap::Settings{45, 9, false, false}));  // as the panel shows
  EXPECT_EQ(s->view.percent.value(), 150);
  EXPECT_EQ(s->view.dx, 12);
  EXPECT_EQ(s->view.dy, -7);

  // Another refused change is tried too, not taken for the last good settings; back at those,
  // nothing is laid out and the message stays.
  s->status = notice{};
  s->settings = heatmap::Settings{46, 9, false, false};
  laidOutAgain();
  EXPECT_TRUE(s->status.value().failed);
  s->settings = heatmap::Settings{};
  laidOutAgain();
  EXPECT_TRUE(s->status.value().failed);
  EXPECT_EQ(s->chart.value(), before);
}

TEST(StudioEnd, NothingOfARunningActionRunsOnceTheStudioIsGone) {
  std::atomic<int> dialogs = 0;
  fakePlatform fake;
  fake.duringDialog = [&dialogs] { ++dialogs; };
  auto made = studio::make(demoCSV, fake.system());
  ASSERT_TRUE(made.has_value());
  std::unique_ptr<studio> s = std::move(*made);
  // A task that asks for its dialog after the window closed is answered as cancelled.
  s->pickCSV();
  s.reset();
  EXPECT_EQ(dialogs, 0);

  // A post-back that arrives while the studio ends is dropped. The work's captured state
  // sleeps as it is destroyed, which keeps the task alive after it posted, so that the
  // studio's end, waiting for the task, is the one to receive the post-back.
  made = studio::make(demoCSV, fake.system());
  ASSERT_TRUE(made.has_value());
  s = std::move(*made);
  bool finished = false;
  std::shared_ptr<void> lingers(nullptr, [](void*) { QThread::msleep(50); });
  s->start("busy", [&finished, lingers = std::move(lingers)]() -> std::function<void()> {
    return [&finished] { finished = true; };
  });
  s.reset();
  EXPECT_FALSE(finished);
}

// Ensembl-like names of 15 characters (8.95 em) fit from 11 pt down; the failure offers that
// size, and the retry opens the file with it and says so.
TEST_F(Studio, LongRowNamesOfferTheLargestSizeThatFitsAndTheRetryUsesIt) {
  const QString genes = path("genes.csv");
  writeFile(genes, rowsNamed("ENSG0000014151"));
  const auto sample = s->doc.value();
  s->open(genes);
  waitIdle();
  EXPECT_EQ(s->status.value(), (notice{tooLong, "", true, genes, 11}));
  EXPECT_EQ(s->doc.value(), sample);

  s->shrinkRowLabels(genes, 11);
  EXPECT_EQ(s->settings.value().RowLabelSize, 11);  // the panel shows it while the file loads
  EXPECT_TRUE(s->locked());
  waitIdle();
  EXPECT_EQ(s->fileName(), "genes.csv");
  EXPECT_EQ(s->laidOut().RowLabelSize, 11);
  EXPECT_EQ(s->chart.value()->Settings.RowLabelSize, 11);
  EXPECT_EQ(s->chart.value()->Rows.front().Size, 11);
  EXPECT_EQ(s->status.value(), (notice{"行名较长，已将行名字号调整为 11 pt", "", false}));

  // Back to 16 pt by hand: refused as any settings change is, keeping the chart at 11.
  const auto chart = s->chart.value();
  heatmap::Settings larger = s->laidOut();
  larger.RowLabelSize = 16;
  s->settings = larger;
  laidOutAgain();
  EXPECT_EQ(s->status.value(), (notice{tooLong, "", true}));
  EXPECT_EQ(s->chart.value(), chart);
  EXPECT_EQ(s->laidOut().RowLabelSize, 11);
}

// The offer counts down from one below the size tried to 4 pt; names that fit nowhere get
// the error alone, and hidden names never fail.
TEST_F(Studio, TheOfferCountsDownFromTheSizeTried) {
  struct Case {
    std::string name;
    heatmap::Settings tried;
    int offered;  // -1: the file opens
  };
  // A name gets its row's digit, so "W" x 26 measures 25.1 em and "W" x 27 26.044 em: at
  // 4 pt the first is 100.4 pt long, the second 104.18, beyond the 103.87 that fit.
  const Case cases[] = {
      {"ENSG0000014151", {.RowLabelSize = 12}, 11},
      {"ENSG0000014151", {.RowLabelSize = 11}, -1},
      {"Lincoln Continenta", {}, 11},
      {std::string(26, 'W'), {}, 4},
      {std::string(26, 'W'), {.RowLabelSize = 4}, -1},
      {std::string(27, 'W'), {}, 0},
      {std::string(60, 'W'), {.RowLabels = false}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " at " << c.tried.RowLabelSize);
    s->open(QString());  // back to the sample
    waitIdle();
    s->settings = c.tried;  // the sample is laid out with them, and the open takes them
    laidOutAgain();
    ASSERT_EQ(s->laidOut(), c.tried);
    const QString file = path("names.csv");
    writeFile(file, rowsNamed(c.name));
    s->open(file);
    waitIdle();
    if (c.offered < 0) {
      EXPECT_EQ(s->fileName(), "names.csv");
      EXPECT_EQ(s->status.value(), notice{});
    } else {
      EXPECT_EQ(s->fileName(), "demo.csv");
      EXPECT_EQ(s->status.value(),
                (notice{tooLong, "", true, c.offered > 0 ? file : QString(), c.offered}));
    }
  }
}

TEST_F(Studio, ExportOfTheSampleOffersADemoName) {
  fake.saveAs = path("chart.pdf");
  s->exportPDF();
  waitIdle();
  EXPECT_EQ(fake.offered, "demo-heatmap.pdf");
  EXPECT_EQ(s->status.value(), (notice{"已导出 " + fake.saveAs, fake.saveAs, false}));
  EXPECT_TRUE(readFile(fake.saveAs).startsWith("%PDF-1.4\n"));
}

TEST_F(Studio, ExportOfAFileOffersANameBesideIt) {
  writeFile(path("expr.old.csv"), threeRows);
  s->open(path("expr.old.csv"));
  waitIdle();
  s->exportPDF();  // cancelled
  waitIdle();
  EXPECT_EQ(fake.offered, path("expr.old-heatmap.pdf"));
  EXPECT_EQ(s->status.value(), notice{});
}

TEST_F(Studio, ExportAppendsPdfButNeverOverwritesThatName) {
  fake.saveAs = path("result");
  s->exportPDF();
  waitIdle();
  EXPECT_EQ(s->status.value(), (notice{"已导出 " + path("result.pdf"), path("result.pdf"), false}));

  writeFile(path("result.pdf"), "keep");
  s->exportPDF();
  waitIdle();
  EXPECT_EQ(s->status.value(),
            (notice{"文件已存在，请在保存窗口中输入完整的 .pdf 文件名以确认替换。", "", true}));
  EXPECT_EQ(readFile(path("result.pdf")), "keep");

  fake.saveAs = path("result.pdf");  // named in full: replaced
  s->exportPDF();
  waitIdle();
  EXPECT_TRUE(readFile(path("result.pdf")).startsWith("%PDF"));

  fake.saveAs = path("result.png");
  s->exportPDF();
  waitIdle();
  EXPECT_EQ(s->status.value(), (notice{"输出文件请使用 .pdf 扩展名。", "", true}));
  EXPECT_FALSE(QFile::exists(path("result.png")));
}

TEST_F(Studio, ClusterTableOfTheSample) {
  fake.saveAs = path("groups");
  s->exportClusters();
  waitIdle();
  EXPECT_EQ(fake.offered, "demo-clusters.csv");
  EXPECT_EQ(s->status.value(), (notice{"已导出 " + path("groups.csv"), path("groups.csv"), false}));
  const QList<QByteArray> lines = readFile(path("groups.csv")).split('\n');
  ASSERT_EQ(lines.size(), 50);  // header, 48 rows, and the empty rest after the last line end
  EXPECT_EQ(lines[0], "row,order,group");
  const auto& doc = *s->doc.value();
  EXPECT_EQ(lines[1], QByteArray::fromStdString(doc.matrix->Rows[size_t(doc.order[0])]) + ",1,1");
  EXPECT_TRUE(lines[48].endsWith(",48,15"));
}

// A chosen number of groups is the table's: the shown chart's cut.
TEST_F(Studio, ClusterTableFollowsTheChosenGroups) {
  heatmap::Settings five;
  five.Groups = 5;
  s->settings = five;
  fake.saveAs = path("five.csv");
  s->exportClusters();
  waitIdle();
  const QList<QByteArray> lines = readFile(path("five.csv")).split('\n');
  ASSERT_EQ(lines.size(), 50);
  EXPECT_TRUE(lines[1].endsWith(",1,1"));
  EXPECT_TRUE(lines[48].endsWith(",48,5"));
}

TEST_F(Studio, ClusterTableBesideItsFileAndNeverOverIt) {
  writeFile(path("expr.csv"), threeRows);
  s->open(path("expr.csv"));
  waitIdle();
  fake.saveAs = path("expr.csv");
  s->exportClusters();
  waitIdle();
  EXPECT_EQ(fake.offered, path("expr-clusters.csv"));
  EXPECT_EQ(s->status.value(), (notice{"输出文件不能覆盖输入文件。", "", true}));
  EXPECT_EQ(readFile(path("expr.csv")), threeRows);

  fake.saveAs = path("missing/out.csv");
  s->exportClusters();
  waitIdle();
  EXPECT_TRUE(s->status.value().failed);
  EXPECT_EQ(s->status.value().message,
            "open " + path("missing/out.csv") + ": No such file or directory");
  EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"expr.csv"}));
}

// The pHYs chunk of a PNG file: dots per unit across and down, and the unit (1 = metre).
struct physical {
  uint32_t x = 0, y = 0;
  int unit = -1;
};
physical pngPhysicalSize(const QByteArray& png) {
  auto be32 = [&](qsizetype at) {
    return uint32_t(uint8_t(png[at])) << 24 | uint32_t(uint8_t(png[at + 1])) << 16 |
           uint32_t(uint8_t(png[at + 2])) << 8 | uint32_t(uint8_t(png[at + 3]));
  };
  for (qsizetype at = 8; at + 8 <= png.size();) {  // after the signature, chunk by chunk
    const uint32_t length = be32(at);
    if (png.mid(at + 4, 4) == "pHYs" && length == 9) {
      return {be32(at + 8), be32(at + 12), int(uint8_t(png[at + 16]))};
    }
    at += 12 + qsizetype(length);
  }
  return {};
}

TEST_F(Studio, PngOfTheSampleIsTheChartAt300Dpi) {
  fake.saveAs = path("chart");
  s->exportPNG();
  ASSERT_EQ(s->busy.value(), QString::fromUtf8(busyExportingImage.data()));
  waitIdle();
  EXPECT_EQ(fake.offered, "demo.png");
  EXPECT_EQ(s->status.value(), (notice{"已导出 " + path("chart.png"), path("chart.png"), false}));

  const QByteArray bytes = readFile(path("chart.png"));
  ASSERT_TRUE(bytes.startsWith("\x89PNG\r\n\x1a\n"));
  const physical size = pngPhysicalSize(bytes);
  EXPECT_EQ(size.x, 11811u);
  EXPECT_EQ(size.y, 11811u);
  EXPECT_EQ(size.unit, 1);
  QImage image;
  ASSERT_TRUE(image.loadFromData(bytes, "PNG"));
  EXPECT_EQ(image.size(), QSize(2400, 2400));
  // Exactly the PDF's figure at 300 dpi, on white, without a shadow or a border.
  EXPECT_EQ(image.convertToFormat(QImage::Format_RGB32),
            figureImage(*s->chart.value(), 300)->convertToFormat(QImage::Format_RGB32));
  EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::white));
  EXPECT_EQ(image.pixelColor(2399, 2399), QColor(Qt::white));
  EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"chart.png"}));
}

// Every format goes through the one export flow: its busy text, the name it offers, the
// extension it appends, the notice, and the settings of the chart on screen.
TEST_F(Studio, EveryFormatExportsTheChartOnScreen) {
  s->settings = heatmap::Settings{.Gap = 45, .LabelSize = 7, .Tree = true, .Legend = false};
  s->figureDpi = 150;
  struct format {
    void (studio::*action)();
    std::string_view busy;
    QString offered;
    const char* written;
    QByteArray starts;
  };
  for (const format& f :
       {format{&studio::exportSVG, busyExportingSVG, "demo-heatmap.svg", "chart.svg", "<?xml"},
        format{&studio::exportEmbeddedPDF, busyExporting, "demo-heatmap.pdf", "chart.pdf",
               "%PDF-1.4"},
        format{&studio::exportTIFF, busyExportingTIFF, "demo.tif", "chart.tif", "II*"},
        format{&studio::exportPNG, busyExportingImage, "demo.png", "chart.png", "\x89PNG"}}) {
    SCOPED_TRACE(f.written);
    const QString written = QString::fromUtf8(f.written);
    fake.saveAs = path("chart");
    (s.get()->*f.action)();
    EXPECT_EQ(s->busy.value(), QString::fromUtf8(f.busy.data(), qsizetype(f.busy.size())));
    waitIdle();
    EXPECT_EQ(fake.offered, f.offered);
    EXPECT_EQ(s->status.value(), (notice{"已导出 " + path(f.written), path(f.written), false}));
    const QByteArray bytes = readFile(path(f.written));
    EXPECT_TRUE(bytes.startsWith(f.starts));
    if (written.endsWith(".svg")) {
      EXPECT_FALSE(bytes.contains("id=\"legend\""));  // the legend is off on screen
      EXPECT_TRUE(bytes.contains("<text "));
    }
    if (written.endsWith(".pdf")) {
      EXPECT_TRUE(bytes.contains("/FontFile2"));
    }
  }
  QImage image;
  ASSERT_TRUE(image.load(path("chart.png")));
  EXPECT_EQ(image.size(), QSize(1200, 1200));
}

TEST_F(Studio, PngAppendsItsExtensionButNeverOverAFileOrTheInput) {
  writeFile(path("result.png"), "keep");
  fake.saveAs = path("result");
  s->exportPNG();
  waitIdle();
  EXPECT_EQ(s->status.value(),
            (notice{"文件已存在，请在保存窗口中输入完整的 .png 文件名以确认替换。", "", true}));
  EXPECT_EQ(readFile(path("result.png")), "keep");
  fake.saveAs = path("result.png");  // named in full: replaced
  s->exportPNG();
  waitIdle();
  EXPECT_TRUE(readFile(path("result.png")).startsWith("\x89PNG"));

  writeFile(path("expr.csv"), threeRows);
  s->open(path("expr.csv"));
  waitIdle();
  fake.saveAs = path("expr.csv");
  s->exportPNG();
  waitIdle();
  EXPECT_EQ(fake.offered, path("expr.png"));
  EXPECT_EQ(s->status.value(), (notice{"输出文件不能覆盖输入文件。", "", true}));
  EXPECT_EQ(readFile(path("expr.csv")), threeRows);
}

TEST_F(Studio, PngIntoAFolderThatCannotBeWrittenLeavesNothing) {
  writeFile(path("plain"), "a file, not a folder");
  ASSERT_TRUE(QDir().mkpath(path("locked")));
  ASSERT_TRUE(QFile::setPermissions(path("locked"), QFile::ReadOwner | QFile::ExeOwner));
  // /proc takes no new files, not even from root, who may write into `locked`.
  std::vector<QString> targets = {path("plain/out.png"), path("missing/out.png"), "/proc/out.png"};
  if (::geteuid() != 0) targets.push_back(path("locked/out.png"));
  for (const QString& target : targets) {
    SCOPED_TRACE(target.toStdString());
    fake.saveAs = target;
    s->exportPNG();
    waitIdle();
    EXPECT_TRUE(s->status.value().failed);
    // The system's own words, naming the folder ("stat" or "open", by where it failed).
    EXPECT_TRUE(s->status.value().message.contains(target.left(target.size() - 7)))
        << s->status.value().message.toStdString();
  }
  EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"plain"}));
  EXPECT_TRUE(QDir(path("locked")).entryList(QDir::Files | QDir::Hidden).isEmpty());
  QFile::setPermissions(path("locked"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST_F(Studio, CopyPutsTheImageAndThePdfOnTheClipboard) {
  QGuiApplication::clipboard()->clear();
  s->copyImage();
  waitIdle();
  EXPECT_EQ(s->status.value(), (notice{"已复制图片", "", false}));
  const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(mime, nullptr);
  ASSERT_TRUE(mime->hasFormat("image/png"));
  ASSERT_TRUE(mime->hasFormat("application/pdf"));
  QImage image;
  ASSERT_TRUE(image.loadFromData(mime->data("image/png"), "PNG"));
  EXPECT_EQ(image.size(), QSize(2400, 2400));
  EXPECT_EQ(pngPhysicalSize(mime->data("image/png")).x, 11811u);
  auto pdf = s->chart.value()->pdf();
  ASSERT_TRUE(pdf.has_value());
  EXPECT_EQ(mime->data("application/pdf"), QByteArray::fromStdString(*pdf));
}

// While it lives no action's background task can be started, as under a limit on threads.
class tasksRefused {
 public:
  tasksRefused() : given_(startTask()) {
    startTask() = [](std::function<void()>&) { return false; };
  }
  ~tasksRefused() { startTask() = given_; }

 private:
  taskStarter given_;
};

// Without a thread the export (and its dialog) and the copy run on the UI thread, with the
// same outcome: the file, the clipboard and the notices, the callback still from the loop.
TEST_F(Studio, ActionsRunOnTheUiThreadWhenNoThreadCanStart) {
  const tasksRefused refused;
  fake.saveAs = path("chart");
  s->exportPNG();
  // Written before the call returns; the notice waits for the loop.
  EXPECT_TRUE(QFile::exists(path("chart.png")));
  EXPECT_EQ(s->busy.value(), QString::fromUtf8(busyExportingImage.data()));
  waitIdle();
  EXPECT_EQ(s->status.value(), (notice{"已导出 " + path("chart.png"), path("chart.png"), false}));
  const QByteArray png = readFile(path("chart.png"));
  QImage image;
  ASSERT_TRUE(image.loadFromData(png, "PNG"));
  EXPECT_EQ(image.convertToFormat(QImage::Format_RGB32),
            figureImage(*s->chart.value(), 300)->convertToFormat(QImage::Format_RGB32));

  QGuiApplication::clipboard()->clear();
  s->copyImage();
  waitIdle();
  EXPECT_EQ(s->status.value(), (notice{"已复制图片", "", false}));
  const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(mime, nullptr);
  EXPECT_EQ(mime->data("image/png"), png);
  auto pdf = s->chart.value()->pdf();
  ASSERT_TRUE(pdf.has_value());
  EXPECT_EQ(mime->data("application/pdf"), QByteArray::fromStdString(*pdf));
}

// The drawing runs on the background task: while a 20,000-row chart becomes a PNG, the
// window's thread still runs and paints.
TEST_F(Studio, PngOfALargeChartKeepsTheUiThreadFree) {
  QByteArray csv = "id,a,b,c,d,e,f,g,h\n";
  for (int r = 0; r < 20000; ++r) {
    csv += "GENE" + QByteArray::number(r);
    for (int c = 0; c < 8; ++c) csv += "," + QByteArray::number((r * 31 + c * 977) % 1013);
    csv += "\n";
  }
  writeFile(path("large.csv"), csv);
  s->open(path("large.csv"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !s->locked(); }, 120000));
  fake.saveAs = path("large.png");
  s->exportPNG();
  // The UI thread draws the sample meanwhile, as the preview would: text on both threads.
  const auto sample = s->sample->Layout({});
  ASSERT_TRUE(sample.has_value());
  int turns = 0;
  QImage drawnMeanwhile(200, 200, QImage::Format_RGB32);
  while (s->locked()) {
    QPainter painter(&drawnMeanwhile);
    drawChart(painter, **sample, QRectF(0, 0, 200, 200));
    painter.end();
    ++turns;
    QTest::qWait(5);
  }
  EXPECT_GT(turns, 3);
  EXPECT_EQ(s->status.value().saved, path("large.png"));
  QImage image;
  ASSERT_TRUE(image.load(path("large.png")));
  EXPECT_EQ(image.size(), QSize(2400, 2400));
}

TEST_F(Studio, TooManyRowsForTheMachineIsReported) {
  writeFile(path("big.csv"), threeRows);
  s->openOptions.MemoryLimit = 100;
  s->open(path("big.csv"));
  waitIdle();
  EXPECT_TRUE(s->status.value().message.startsWith("数据行数过多（3 行），聚类需要约 "));
  EXPECT_TRUE(s->status.value().failed);
  EXPECT_EQ(s->fileName(), "demo.csv");
}

// The memory needed reads "0.9 KB" whatever locale Qt has given the process.
TEST_F(Studio, MemoryMessageKeepsItsPointUnderADecimalCommaLocale) {
  const decimalComma german;
  if (!decimalComma::active()) GTEST_SKIP() << decimalComma::missing;
  writeFile(path("big.csv"), threeRows);
  s->openOptions.MemoryLimit = 100;
  s->open(path("big.csv"));
  waitIdle();
  const QString message = s->status.value().message;
  EXPECT_TRUE(QRegularExpression("^数据行数过多（3 行），聚类需要约 [0-9]+\\.[0-9] KB 内存，")
                  .match(message)
                  .hasMatch())
      << message.toStdString();
}

TEST_F(Studio, PostBackRunsOnTheUiThread) {
  QThread* ui = QThread::currentThread();
  QThread* seen = nullptr;
  s->start(busyOpening, [&]() -> std::function<void()> {
    EXPECT_NE(QThread::currentThread(), ui);
    return [&] { seen = QThread::currentThread(); };
  });
  waitIdle();
  EXPECT_EQ(seen, ui);
}

// The studio ends while a task still waits to show its dialog, as when the window closes
// just after a click: the dialog never opens and the end does not wait forever.
TEST_F(Studio, EndingWhileADialogIsPendingShowsNoDialog) {
  openedWhileBusy = "not asked";
  s->pickCSV();
  QThread::msleep(50);  // the task has asked for the UI thread by now
  s.reset();
  EXPECT_EQ(openedWhileBusy, "not asked");
}

// The window closes while a task waits for its dialog: the studio's end answers the dialog as
// cancelled, so the task ends before the end returns, and promptly. Without that answer the
// task stays blocked and the end waits out its whole grace period for nothing.
TEST(StudioEnd, APendingDialogIsAnsweredAndItsTaskEnds) {
  fakePlatform fake;
  auto made = studio::make(demoCSV, fake.system());
  ASSERT_TRUE(made.has_value());
  std::unique_ptr<studio> s = std::move(*made);
  std::atomic<bool> asking = false, shown = false;
  auto released = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<void> held(nullptr, [released](void*) { *released = true; });
  fake.duringDialog = [&shown] { shown = true; };
  s->start(busyPicking, [&asking, held = std::move(held)](job& j) -> std::function<void()> {
    asking = true;
    (void)j.onUiThread<std::expected<QStringList, heatmap::Error>>(
        [](studio& owner) { return owner.system.openCSV(owner.window); });
    return {};
  });
  // No event is handled meanwhile, so the request waits in the queue when the studio ends.
  while (!asking) QThread::yieldCurrentThread();
  QThread::msleep(20);
  QElapsedTimer clock;
  clock.start();
  s.reset();
  EXPECT_LT(clock.elapsed(), 250);  // well within the end's grace of 300 ms
  EXPECT_TRUE(*released) << "the task still waits for its dialog";
  EXPECT_FALSE(shown);
}

// Cancel during the clustering of a large file: the studio is idle at once with nothing
// reported, and what was shown stays; the work itself stops soon after and never finishes.
TEST_F(Studio, CancelledLoadLeavesTheStateAsItWas) {
  writeFile(path("large.csv"), patternCSV(12000));
  s->view.zoom(25);
  s->settings = heatmap::Settings{45, 9, true, false};
  laidOutAgain();
  const auto doc = s->doc.value();
  const auto chart = s->chart.value();
  const heatmap::Settings settings = s->settings.value();
  heard engine;
  s->openOptions.Progress = engine.listener();

  s->open(path("large.csv"));
  ASSERT_TRUE(s->cancellable());
  ASSERT_TRUE(QTest::qWaitFor([&] { return s->progress.value() >= 10; }, 20000));
  s->cancel();
  EXPECT_FALSE(s->locked());
  EXPECT_EQ(s->status.value(), notice{});

  QTest::qWait(300);  // more than the next check needs
  const int stoppedAt = engine.reports;
  QTest::qWait(300);
  EXPECT_EQ(engine.reports, stoppedAt) << "the work went on after the cancel";
  EXPECT_FALSE(engine.ended);
  EXPECT_EQ(s->doc.value(), doc);
  EXPECT_EQ(s->chart.value(), chart);
  EXPECT_EQ(s->laidOut(), settings);
  EXPECT_EQ(s->settings.value(), settings);
  EXPECT_EQ(s->view.percent.value(), 125);
  EXPECT_EQ(s->status.value(), notice{});

  // Only an open can be cancelled; the studio takes the next action as usual.
  writeFile(path("small.csv"), threeRows);
  s->open(path("small.csv"));
  waitIdle();
  EXPECT_EQ(s->fileName(), "small.csv");
  s->pickCSV();
  EXPECT_FALSE(s->cancellable());
  s->cancel();
  EXPECT_TRUE(s->locked());
  waitIdle();
}

// A read blocked in the kernel is abandoned: usable at once, and the late end of the read
// changes nothing.
TEST_F(Studio, LoadBlockedInTheKernelIsAbandoned) {
  fifo blocked(path("pipe.csv"));
  ASSERT_TRUE(blocked.ok());
  const auto doc = s->doc.value();
  s->open(blocked.path());
  QTest::qWait(100);  // the thread is in open(2) by now
  ASSERT_TRUE(s->locked());
  s->cancel();
  EXPECT_FALSE(s->locked());

  writeFile(path("small.csv"), threeRows);
  s->open(path("small.csv"));
  waitIdle();
  EXPECT_EQ(s->fileName(), "small.csv");

  // The abandoned read still waits in the kernel. A writer comes and goes without a byte: the
  // read ends with an error nobody sees.
  const int writer = blocked.openWriter();
  ASSERT_GE(writer, 0) << "no reader waited on the FIFO";
  ::close(writer);
  QTest::qWait(100);
  EXPECT_EQ(s->fileName(), "small.csv");
  EXPECT_EQ(s->status.value(), notice{});
}

// The window closes during a load: the studio's end cancels it and returns at once, whether
// the work is clustering or blocked in the kernel.
TEST_F(Studio, EndingDuringALoadIsPrompt) {
  writeFile(path("large.csv"), patternCSV(12000));
  heard engine;
  s->openOptions.Progress = engine.listener();
  s->open(path("large.csv"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return s->progress.value() >= 10; }, 20000));
  QElapsedTimer clock;
  clock.start();
  s.reset();
  EXPECT_LT(clock.elapsed(), 1000);
  const int stoppedAt = engine.reports;
  QTest::qWait(300);
  EXPECT_EQ(engine.reports, stoppedAt);
  EXPECT_FALSE(engine.ended);

  fifo blocked(path("pipe.csv"));
  ASSERT_TRUE(blocked.ok());
  auto made = studio::make(demoCSV, fake.system());
  ASSERT_TRUE(made.has_value());
  s = std::move(*made);
  s->open(blocked.path());
  QTest::qWait(100);
  clock.restart();
  s.reset();
  EXPECT_LT(clock.elapsed(), 1000);
}

TEST_F(Studio, BrowserFailureIsReported) {
  s->openSource(QUrl("https://example.org/"));
  EXPECT_EQ(s->status.value(), (notice{"无法打开来源页面：no browser", "", true}));
}

// Whoever cancels knows it: a cancelled error reaches nobody's status line.
TEST_F(Studio, ACancelledErrorIsNeverShown) {
  s->status = notice{"已导出 x.pdf", "x.pdf", false};
  s->report(heatmap::cancelledError());
  EXPECT_EQ(s->status.value().saved, "x.pdf");
  s->report(heatmap::Error(std::string(heatmap::cancelledMessage)));  // the same words, no kind
  EXPECT_EQ(s->status.value(), (notice{"已取消。", "", true}));
}

}  // namespace
}  // namespace desktop
