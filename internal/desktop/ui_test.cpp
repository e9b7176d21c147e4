// ui_test.cpp: the window's panels driven through real widgets and events.
#include "internal/desktop/ui.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include "demo_csv.h"
#include "internal/desktop/controls.h"
#include "internal/desktop/studio.h"
#include "internal/heatmap/metrics.h"

namespace desktop {
namespace {

class Window : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.isValid());
    platform fake;
    fake.openCSV = [](QWidget*) -> std::expected<QStringList, heatmap::Error> {
      return QStringList{};
    };
    fake.savePDF = [this](QWidget*, const QString&) -> std::expected<QString, heatmap::Error> {
      return saveAs;
    };
    fake.savePNG = fake.savePDF;
    fake.saveCSV = [this](QWidget*, const QString&) -> std::expected<QString, heatmap::Error> {
      return saveAs;
    };
    fake.openUrl = [this](const QUrl& url) -> std::expected<void, heatmap::Error> {
      opened = url;
      return {};
    };
    fake.showInFolder = [this](const QString& path) { shown = path; };
    auto made = studio::make(demoCSV, fake);
    ASSERT_TRUE(made.has_value()) << made.error().Message;
    s = std::move(*made);
    window = makeWindow(*s);
    s->window = window.get();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }

  void TearDown() override {
    window.reset();
    s.reset();
  }

  // Rebuilt regions delete their old widgets at the next turn of the event loop.
  static void settle() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }

  template <typename T = QWidget>
  T* named(const char* name) {
    settle();
    return window->findChild<T*>(name);
  }

  // Widgets of the kit without Q_OBJECT cannot be found with findChild<T>, which would match
  // any QWidget; look them up by their C++ type instead.
  template <typename T>
  QList<T*> all() {
    settle();
    QList<T*> found;
    for (auto* w : window->findChildren<QWidget*>()) {
      if (auto* t = dynamic_cast<T*>(w)) found << t;
    }
    return found;
  }

  QAbstractButton* control(const QString& label) {
    for (auto* b : window->findChildren<QAbstractButton*>()) {
      if (b->accessibleName() == label) return b;
    }
    return nullptr;
  }

  QString label(const char* name) {
    settle();
    auto* l = named<QLabel>(name);
    return l ? l->text() : QString("<missing %1>").arg(name);
  }

  void waitIdle() {
    ASSERT_TRUE(QTest::qWaitFor([&] { return !s->locked(); }, 20000));
  }

  void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }

  void dropOnZone(const QStringList& paths) {
    QWidget* zone = named("dropZone");
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
    mime.setUrls(urls);
    const QPoint at = zone->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(zone, &enter);
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(zone, &drop);
  }

  QTemporaryDir folder;
  std::unique_ptr<studio> s;
  std::unique_ptr<QWidget> window;
  QString saveAs, shown;
  QUrl opened;
};

TEST_F(Window, StartsWithTheSampleShown) {
  EXPECT_EQ(window->windowTitle(), "SpindrelGUI");
  EXPECT_EQ(window->size(), QSize(1120, 800));
  EXPECT_EQ(window->minimumSize(), QSize(820, 600));
  EXPECT_EQ(label("fileName"), "demo.csv");
  EXPECT_EQ(label("fileSize"), "48 行  ×  8 列");
  EXPECT_NE(named("sampleBadge"), nullptr);
  EXPECT_EQ(control("重新读取 CSV"), nullptr);
  EXPECT_EQ(label("statusMessage"), "已就绪");
  EXPECT_EQ(label("methodSummary"), "按行标准化   ·   欧氏距离   ·   完全链接   ·   15 组");
  EXPECT_EQ(label("zoomReadout"), "100%");
  EXPECT_EQ(label("zoomHint"), "滚轮缩放");
}

// Under the size line, only for a data set that reading changed.
TEST_F(Window, FileRowTellsWhatReadingChanged) {
  EXPECT_EQ(named("readerChanges"), nullptr);  // the sample is read as it is

  const QString csv = folder.filePath("changed.csv");
  writeFile(csv, "id,1,b,b\nr1,NA,2,3\nflat,4,4,4\nr3,1,,2\nr4,3,1,2\n");
  s->open(csv);
  waitIdle();
  auto* line = named<QLabel>("readerChanges");
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->text(), "已处理：缺失值 2 个 · 零方差行 1 行 · 列名修正 2 个");
  EXPECT_EQ(line->font().pixelSize(), 12);
  EXPECT_EQ(line->palette().color(QPalette::WindowText), theme().mutedText.current());
  EXPECT_TRUE(line->toolTip().contains("  行 r1，列 X1\n  行 r3，列 b"));
  EXPECT_TRUE(line->toolTip().contains("  flat"));
  EXPECT_TRUE(line->toolTip().contains("  b → b.1"));
  // Directly under the size line, and kept inside the panel however long it is.
  auto* size = named<QLabel>("fileSize");
  EXPECT_EQ(line->x(), size->x());
  EXPECT_GT(line->y(), size->y() + size->height() - 1);
  EXPECT_LE(line->mapTo(window.get(), QPoint(line->width(), 0)).x(), 306 - 22);
  QDir().mkpath(SPINDREL_ARTEFACTS);
  EXPECT_TRUE(window->grab(QRect(0, 66, 306, 260))
                  .save(QString(SPINDREL_ARTEFACTS) + "/reader-changes.png"));

  QTest::mouseClick(control("载入示例"), Qt::LeftButton);
  waitIdle();
  EXPECT_EQ(named("readerChanges"), nullptr);
}

TEST_F(Window, BusyDisablesActionsButNotZoom) {
  s->busy = QString::fromUtf8(busyOpening.data());
  for (const char* name : {"载入示例", "导出 PDF", "导入 CSV", "恢复默认设置", "缺口角度",
                           "列名字号上限", "显示聚类树", "显示图例"}) {
    SCOPED_TRACE(name);
    QWidget* w = control(name);
    if (!w) {
      for (auto* c : window->findChildren<QWidget*>()) {
        if (c->accessibleName() == name) w = c;
      }
    }
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(isDisabled(w));
  }
  for (const char* name : {"缩小", "放大", "适应窗口"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(isDisabled(control(name)));
  }
  EXPECT_EQ(label("statusMessage"), "正在读取数据并计算聚类…");
  EXPECT_NE(named("methodSummary"), nullptr);

  // A disabled button ignores its click.
  QTest::mouseClick(control("载入示例"), Qt::LeftButton);
  EXPECT_EQ(s->busy.value(), QString::fromUtf8(busyOpening.data()));
  s->busy = QString();
  EXPECT_FALSE(isDisabled(control("载入示例")));
}

TEST_F(Window, ZoomControlsFollowThePercentage) {
  QTest::mouseClick(control("放大"), Qt::LeftButton);
  EXPECT_EQ(label("zoomReadout"), "125%");
  EXPECT_EQ(label("zoomHint"), "滚轮缩放 · 拖动平移");
  for (int i = 0; i < 12; ++i) QTest::mouseClick(control("放大"), Qt::LeftButton);
  EXPECT_EQ(label("zoomReadout"), "400%");
  EXPECT_TRUE(isDisabled(control("放大")));
  QTest::mouseClick(control("适应窗口"), Qt::LeftButton);
  EXPECT_EQ(label("zoomReadout"), "100%");
  EXPECT_EQ(label("zoomHint"), "滚轮缩放");
  for (int i = 0; i < 3; ++i) QTest::mouseClick(control("缩小"), Qt::LeftButton);
  EXPECT_EQ(label("zoomReadout"), "25%");
  EXPECT_TRUE(isDisabled(control("缩小")));
  EXPECT_FALSE(isDisabled(control("放大")));
}

TEST_F(Window, RestoreDefaultsLaysOutAgain) {
  auto* gap = all<Slider>().value(0);
  ASSERT_NE(gap, nullptr);
  gap->setFocus();
  QTest::keyClick(gap, Qt::Key_End);
  EXPECT_EQ(s->options.Gap, 90);
  for (auto* sw : all<Switch>()) QTest::mouseClick(sw, Qt::LeftButton);
  EXPECT_FALSE(s->options.Tree);
  EXPECT_FALSE(s->options.Legend);
  EXPECT_FALSE(s->chart.value()->Settings.Legend);

  QTest::mouseClick(control("恢复默认设置"), Qt::LeftButton);
  EXPECT_EQ(s->options, (heatmap::Settings{30, 7, true, true}));
  EXPECT_TRUE(s->chart.value()->Settings.Legend);
  QStringList badges;
  for (auto* l : window->findChildren<QLabel*>()) {
    if (l->text().endsWith("°") || l->text().endsWith(" pt")) badges << l->text();
  }
  badges.sort();
  EXPECT_EQ(badges, (QStringList{"30°", "7 pt"}));
}

TEST_F(Window, DropOpensAFileAndSwapsBadgeForReread) {
  const QString csv = folder.filePath("DATA.CSV");
  writeFile(csv, "id,a,b,c\nr1,1,2,3\nr2,2,3,1\nr3,3,1,2\n");
  dropOnZone({csv, folder.filePath("other.csv")});
  waitIdle();
  EXPECT_EQ(label("fileName"), "DATA.CSV");
  EXPECT_EQ(named<QLabel>("fileName")->toolTip(), csv);
  EXPECT_EQ(label("fileSize"), "3 行  ×  3 列");
  EXPECT_EQ(named("sampleBadge"), nullptr);
  EXPECT_NE(control("重新读取 CSV"), nullptr);
  EXPECT_EQ(label("methodSummary"), "按行标准化   ·   欧氏距离   ·   完全链接   ·   3 组");

  QTest::mouseClick(control("载入示例"), Qt::LeftButton);
  waitIdle();
  EXPECT_NE(named("sampleBadge"), nullptr);
}

TEST_F(Window, DraggingOverTheZoneHighlightsIt) {
  auto* zone = dynamic_cast<Pressable*>(named("dropZone"));
  ASSERT_NE(zone, nullptr);
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(folder.filePath("a.csv"))});
  QDragEnterEvent enter(zone->rect().center(), Qt::CopyAction, &mime, Qt::LeftButton,
                        Qt::NoModifier);
  QApplication::sendEvent(zone, &enter);
  EXPECT_TRUE(enter.isAccepted());
  EXPECT_EQ(zone->effective().border, theme().accent);
  EXPECT_EQ(zone->effective().fill, theme().accentSoft);
  QDragLeaveEvent leave;
  QApplication::sendEvent(zone, &leave);
  EXPECT_EQ(zone->effective().fill, colors("#fafafa", "#151517"));
  EXPECT_EQ(zone->effective().border, theme().border);
}

TEST_F(Window, WrongDropIsReportedInTheErrorColour) {
  dropOnZone({folder.filePath("data.txt")});
  EXPECT_EQ(label("statusMessage"), "请选择 CSV 文件。");
  EXPECT_EQ(named("methodSummary"), nullptr);
}

TEST_F(Window, RowsThatCannotBeToldApartHideTheTreeSwitch) {
  const QString csv = folder.filePath("same.csv");
  writeFile(csv, "id,a,b\nx,1,2\ny,10,20\n");
  s->open(csv);
  waitIdle();
  EXPECT_EQ(control("显示聚类树"), nullptr);
  bool note = false;
  for (auto* l : window->findChildren<QLabel*>()) note |= l->text() == "无可区分的行，已隐藏聚类树";
  EXPECT_TRUE(note);
  EXPECT_EQ(label("methodSummary"), "按行标准化   ·   按 CSV 行序显示");
}

TEST_F(Window, ExportShowsTheFileAndTheFolderLink) {
  saveAs = folder.filePath("out.pdf");
  QTest::mouseClick(control("导出 PDF"), Qt::LeftButton);
  waitIdle();
  EXPECT_EQ(label("statusMessage"), "已导出 " + saveAs);
  EXPECT_EQ(named("methodSummary"), nullptr);
  auto* link = named<QAbstractButton>("showInFolder");
  ASSERT_NE(link, nullptr);
  QTest::mouseClick(link, Qt::LeftButton);
  EXPECT_EQ(shown, saveAs);

  // A settings change clears the export notice.
  all<Switch>().value(0)->click();
  EXPECT_EQ(label("statusMessage"), "已就绪");
  EXPECT_EQ(named("showInFolder"), nullptr);
}

// The folder link sits right after the message; a message too long for the line gets
// narrower instead of widening the window.
TEST_F(Window, StatusMessageKeepsItsWidthUnlessTheLineIsShort) {
  s->status = notice{.message = "已导出 /tmp/out.pdf", .saved = "/tmp/out.pdf", .failed = false};
  auto* message = named<QLabel>("statusMessage");
  auto* link = named<QWidget>("showInFolder");
  ASSERT_NE(message, nullptr);
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(message->width(), message->sizeHint().width());
  EXPECT_EQ(link->x(), message->geometry().right() + 1 + 8);

  window->resize(820, 600);
  s->report(heatmap::Error(std::string(400, 'x')));
  message = named<QLabel>("statusMessage");
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(window->width(), 820);
  EXPECT_LT(message->width(), message->sizeHint().width());
  EXPECT_LE(message->mapTo(window.get(), QPoint(message->width(), 0)).x(), 820 - 20);
  EXPECT_EQ(message->toolTip(), QString(400, 'x'));
}

TEST_F(Window, SourceLinkOpensTheBrowser) {
  auto* link = named<QAbstractButton>("sourceLink");
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->toolTip(), "在浏览器中打开原文");
  QTest::mouseClick(link, Qt::LeftButton);
  EXPECT_TRUE(opened.isValid());
}

TEST_F(Window, ShortcutsActLikeTheirButtons) {
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  auto press = [&](Qt::Key key) { QTest::keyClick(window.get(), key, Qt::ControlModifier); };

  press(Qt::Key_Equal);
  EXPECT_EQ(s->view.percent.value(), 125);
  press(Qt::Key_Plus);
  EXPECT_EQ(s->view.percent.value(), 150);
  press(Qt::Key_0);
  EXPECT_EQ(s->view.percent.value(), 100);
  for (int i = 0; i < 4; ++i) press(Qt::Key_Minus);
  EXPECT_EQ(s->view.percent.value(), 25);  // the fourth press meets the disabled button

  saveAs = folder.filePath("keys.pdf");
  press(Qt::Key_E);
  waitIdle();
  EXPECT_EQ(s->status.value().saved, saveAs);

  // While busy, the action shortcuts are as dead as their buttons; zoom still works.
  s->busy = "x";
  saveAs = folder.filePath("other.pdf");
  press(Qt::Key_E);
  press(Qt::Key_O);
  EXPECT_EQ(s->busy.value(), "x");
  press(Qt::Key_0);
  EXPECT_EQ(s->view.percent.value(), 100);
  s->busy = QString();

  EXPECT_TRUE(control("导出 PDF")->toolTip().contains("Ctrl+E"));
  EXPECT_TRUE(control("导入 CSV")->toolTip().contains("Ctrl+O"));
  EXPECT_TRUE(control("放大")->toolTip().contains("Ctrl+="));
  EXPECT_TRUE(control("缩小")->toolTip().contains("Ctrl+-"));
  EXPECT_TRUE(control("适应窗口")->toolTip().contains("Ctrl+0"));
}

TEST_F(Window, HoverNamesTheCellUnderThePointerAtAnyZoom) {
  QWidget* preview = named("preview");
  ASSERT_NE(preview, nullptr);
  const auto& doc = *s->doc.value();
  double widest = 0;
  for (const auto& n : doc.matrix->Rows) widest = std::max(widest, heatmap::glyphs(n).width);
  const double r = 1 - 16 * widest / 253.3333333333333 - 0.02;
  // The first row's first column, the open sector and the centre, in page points.
  const heatmap::Point cell = heatmap::polar(360 - 0.5 / 48 * 330, r - 0.35 / 16);
  const heatmap::Point gap = heatmap::polar(15, r - 0.1), centre{288, 288};
  const std::string row = doc.matrix->Rows[size_t(doc.order[0])];

  auto tipAt = [&](heatmap::Point p) {
    const QRectF page = s->view.pageSquare(QRectF(preview->rect()));
    const double scale = page.width() / 576;
    const QPoint at(int(std::lround(page.x() + p.X * scale)),
                    int(std::lround(page.y() + (576 - p.Y) * scale)));
    QToolTip::hideText();
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000));
    QHelpEvent help(QEvent::ToolTip, at, preview->mapToGlobal(at));
    QApplication::sendEvent(preview, &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
  };
  for (int step : {0, 100, 300}) {
    SCOPED_TRACE(step);
    s->view.reset();
    s->view.zoomAt(step, 40, -30);
    const QString tip = tipAt(cell);
    EXPECT_TRUE(tip.startsWith(QString::fromStdString(row) + "  ·  S1\n标准化值 "))
        << tip.toStdString();
    EXPECT_TRUE(tip.endsWith("\n第 1 组")) << tip.toStdString();
    if (step == 0) {
      EXPECT_EQ(tipAt(gap), "");
      EXPECT_EQ(tipAt(centre), "");
    }
  }
}

TEST_F(Window, ContextMenuExportsAPngAndCopiesTheChart) {
  QWidget* preview = named("preview");
  ASSERT_NE(preview, nullptr);
  QStringList texts;
  auto choose = [&](const QString& wanted) {
    texts.clear();
    QTimer::singleShot(0, [&texts, wanted] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu) return;
      QAction* pick = nullptr;
      for (QAction* a : menu->actions()) {
        texts << a->text();
        if (a->text() == wanted) pick = a;
      }
      if (pick) {
        menu->setActiveAction(pick);
        QTest::keyClick(menu, Qt::Key_Return);
      } else {
        menu->close();
      }
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, preview->rect().center(),
                            preview->mapToGlobal(preview->rect().center()));
    QApplication::sendEvent(preview, &event);
  };

  saveAs = folder.filePath("menu.png");
  choose("导出 PNG 图片…");
  EXPECT_EQ(texts, (QStringList{"导出聚类分组 CSV…", "导出 PDF…", "导出 PNG 图片…", "复制图片", "",
                                "适应窗口"}));
  waitIdle();
  EXPECT_EQ(label("statusMessage"), "已导出 " + saveAs);
  EXPECT_NE(named("showInFolder"), nullptr);
  QImage image;
  ASSERT_TRUE(image.load(saveAs));
  EXPECT_EQ(image.size(), QSize(2400, 2400));

  QGuiApplication::clipboard()->clear();
  choose("复制图片");
  waitIdle();
  EXPECT_EQ(label("statusMessage"), "已复制图片");
  EXPECT_EQ(named("showInFolder"), nullptr);
  EXPECT_EQ(named("methodSummary"), nullptr);
  ASSERT_NE(QGuiApplication::clipboard()->mimeData(), nullptr);
  EXPECT_TRUE(QGuiApplication::clipboard()->mimeData()->hasFormat("image/png"));
  EXPECT_TRUE(QGuiApplication::clipboard()->mimeData()->hasFormat("application/pdf"));
}

// Ctrl+C copies the chart from the preview, or when no text field has the focus; a text
// field keeps its own Ctrl+C.
TEST_F(Window, CtrlCCopiesTheChartUnlessATextFieldHasTheFocus) {
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  QWidget* preview = named("preview");
  QClipboard* clipboard = QGuiApplication::clipboard();

  clipboard->clear();
  QTest::mouseClick(preview, Qt::LeftButton, {}, preview->rect().center());
  EXPECT_TRUE(preview->hasFocus());
  QTest::keyClick(window.get(), Qt::Key_C, Qt::ControlModifier);
  waitIdle();
  EXPECT_EQ(s->status.value().message, "已复制图片");
  ASSERT_NE(clipboard->mimeData(), nullptr);
  EXPECT_TRUE(clipboard->mimeData()->hasFormat("image/png"));

  s->status = notice{};
  clipboard->clear();
  QTest::keyClick(window.get(), Qt::Key_F, Qt::ControlModifier);
  auto* input = named<QLineEdit>("searchInput");
  ASSERT_TRUE(input && input->hasFocus());
  QTest::keyClicks(input, "G07");
  input->selectAll();
  QTest::keyClick(input, Qt::Key_C, Qt::ControlModifier);
  EXPECT_FALSE(s->locked());
  EXPECT_EQ(s->status.value(), notice{});
  EXPECT_EQ(clipboard->text(), "G07");

  // While busy, Ctrl+C does nothing, like the menu's disabled item.
  QTest::mouseClick(preview, Qt::LeftButton, {}, preview->rect().center());
  s->busy = "x";
  QTest::keyClick(window.get(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(s->busy.value(), "x");
  s->busy = QString();
  EXPECT_TRUE(s->status.value().message.isEmpty());
}

// Reading and clustering run off the UI thread: while a large file loads, the window still
// zooms and repaints, and only the action controls are locked.
TEST_F(Window, StaysLiveWhileALargeFileLoads) {
  QByteArray csv = "id,a,b\n";
  for (int r = 0; r < 20000; ++r) {
    csv += "r" + QByteArray::number(r) + "," + QByteArray::number(r % 997) + "," +
           QByteArray::number((r * 7919) % 1009) + "\n";
  }
  writeFile(folder.filePath("large.csv"), csv);
  QWidget* preview = named("preview");
  s->open(folder.filePath("large.csv"));
  ASSERT_TRUE(s->locked());

  QTest::mouseClick(control("放大"), Qt::LeftButton);
  EXPECT_EQ(label("zoomReadout"), "125%");
  const QImage shot = preview->grab().toImage();  // a paint on the UI thread, mid-load
  EXPECT_FALSE(shot.isNull());
  EXPECT_TRUE(s->locked()) << "the load finished before the window was tried";
  EXPECT_TRUE(isDisabled(control("载入示例")));

  ASSERT_TRUE(QTest::qWaitFor([&] { return !s->locked(); }, 120000));
  EXPECT_EQ(label("fileSize"), "20000 行  ×  2 列");
  EXPECT_EQ(label("zoomReadout"), "100%");
}

// Screenshots of the whole window for review, in both appearances and at both sizes.
TEST_F(Window, RendersForReview) {
  QDir().mkpath(SPINDREL_ARTEFACTS);
  for (bool darkAppearance : {false, true}) {
    forceAppearance(darkAppearance);
    for (QSize size : {QSize(1120, 800), QSize(820, 600)}) {
      window->resize(size);
      settle();
      const QImage shot = window->grab().toImage();
      EXPECT_EQ(shot.size() / shot.devicePixelRatio(), size);
      const QString name = QString("%1/window-%2-%3x%4.png")
                               .arg(SPINDREL_ARTEFACTS, darkAppearance ? "dark" : "light")
                               .arg(size.width())
                               .arg(size.height());
      EXPECT_TRUE(shot.save(name));
      // The page stays white in both appearances; the side panel takes the surface colour.
      EXPECT_EQ(shot.pixelColor(150, 500).rgb(), theme().surface.in(darkAppearance).rgb());
    }
  }
  forceAppearance(std::nullopt);
}

}  // namespace
}  // namespace desktop
