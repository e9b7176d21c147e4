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
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <random>
#include <set>
#include <string_view>
#include <vector>

#include "demo_csv.h"
#include "internal/desktop/controls.h"
#include "internal/desktop/figure.h"
#include "internal/desktop/picture.h"
#include "internal/desktop/readout.h"
#include "internal/desktop/studio.h"
#include "internal/desktop/tooltip.h"
#include "internal/heatmap/legend.h"
#include "internal/heatmap/metrics.h"
#include "internal/heatmap/table.h"
#include "tests/fake_platform.h"

namespace desktop {
namespace {

class Window : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.isValid());
    auto made = studio::make(demoCSV, fake.system());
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

  // A settings change is laid out once its control has painted: from the event loop.
  static void waitForLayout() { QCoreApplication::processEvents(); }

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

  void dropOnZone(const QStringList& paths) { dropOn(named("dropZone"), paths); }

  void dropOn(QWidget* zone, const QStringList& paths) {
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

  // The slider badges' texts, sorted.
  QStringList badges() {
    settle();
    QStringList found;
    for (auto* l : window->findChildren<QLabel*>()) {
      if (l->objectName() == "statusMessage") continue;
      if (l->text().endsWith("°") || l->text().endsWith(" pt")) found << l->text();
    }
    found.sort();
    return found;
  }

  // Once the menu the caller opens next pops up: its actions' texts into `texts`, then the
  // action `wanted` triggered by keys (with `inSubmenu`, that action of its submenu); the menu
  // is closed when it has no `wanted`.
  void pickFromMenu(QStringList& texts, const QString& wanted, const QString& inSubmenu = {}) {
    texts.clear();
    QTimer::singleShot(0, [&texts, wanted, inSubmenu] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu) return;
      QAction* pick = nullptr;
      for (QAction* a : menu->actions()) {
        texts << a->text();
        if (a->text() == wanted) pick = a;
      }
      if (pick && pick->menu() && !inSubmenu.isEmpty()) {
        menu->setActiveAction(pick);
        QTest::keyClick(menu, Qt::Key_Right);
        QMenu* sub = pick->menu();
        for (QAction* a : sub->actions()) {
          if (a->text() == inSubmenu) sub->setActiveAction(a);
        }
        QTest::keyClick(sub, Qt::Key_Return);
      } else if (pick) {
        menu->setActiveAction(pick);
        QTest::keyClick(menu, Qt::Key_Return);
      } else {
        menu->close();
      }
    });
  }

  // The preview's pixel at a page point (the page's y axis points up).
  QPoint previewAt(heatmap::Point p) {
    const QRectF page = s->view.pageSquare(QRectF(named("preview")->rect()));
    const double scale = page.width() / 576;
    return {int(std::lround(page.x() + p.X * scale)),
            int(std::lround(page.y() + (576 - p.Y) * scale))};
  }

  // The preview's read-out at a page point; empty when it shows none.
  QString tipAt(heatmap::Point p) {
    QWidget* preview = named("preview");
    const QPoint at = previewAt(p);
    QToolTip::hideText();
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000));
    QHelpEvent help(QEvent::ToolTip, at, preview->mapToGlobal(at));
    QApplication::sendEvent(preview, &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
  }

  // A click with Ctrl on the preview at a page point.
  void ctrlClickAt(heatmap::Point p) {
    QWidget* preview = named("preview");
    const QPoint at = previewAt(p);
    QTest::mouseClick(preview, Qt::LeftButton, Qt::ControlModifier, at);
  }

  QTemporaryDir folder;
  fakePlatform fake;  // outlives the studio that calls it
  std::unique_ptr<studio> s;
  std::unique_ptr<QWidget> window;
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
  // On lines of its own, below the re-read button, where all of it fits on two.
  QWidget* reread = control("重新读取 CSV");
  ASSERT_NE(reread, nullptr);
  EXPECT_GE(line->mapTo(window.get(), QPoint()).y(),
            reread->mapTo(window.get(), QPoint(0, reread->height())).y());
  auto* wrapped = dynamic_cast<WrappedLabel*>(line);
  ASSERT_NE(wrapped, nullptr);
  EXPECT_EQ(wrapped->shownLines().size(), 2);
  EXPECT_EQ(wrapped->shownLines().join("").remove(' '), QString(line->text()).remove(' '));
  QDir().mkpath(SPINDREL_ARTEFACTS);
  EXPECT_TRUE(window->grab(QRect(0, 66, 306, 260))
                  .save(QString(SPINDREL_ARTEFACTS) + "/reader-changes.png"));

  QTest::mouseClick(control("载入示例"), Qt::LeftButton);
  waitIdle();
  EXPECT_EQ(named("readerChanges"), nullptr);
}

TEST_F(Window, BusyDisablesActionsButNotZoom) {
  s->busy = QString::fromUtf8(busyOpening.data());
  for (const char* name :
       {"载入示例", "导出 PDF", "更多导出格式", "导入 CSV", "恢复默认设置", "缺口角度",
        "列名字号上限", "行名字号", "全部", "仅所选", "隐藏", "粘贴行名…", "清除所选行名",
        "在导出中保留高亮", "显示聚类树", "显示图例"}) {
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

// The reset button (30 high) stands whole in the 24-high title row, centred on the heading;
// hovered, its fill reaches its top and bottom edge at 1x and 2x.
TEST_F(Window, ResetButtonIsWholeAndCentredOnTheTitleRow) {
  auto* reset = dynamic_cast<Pressable*>(control("恢复默认设置"));
  ASSERT_NE(reset, nullptr);
  QLabel* title = nullptr;
  for (auto* l : window->findChildren<QLabel*>()) {
    if (l->text() == "绘图设置") title = l;
  }
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(reset->size(), QSize(30, 30));
  EXPECT_EQ(reset->visibleRegion().boundingRect(), reset->rect());
  const QRect button(reset->mapTo(window.get(), QPoint(0, 0)), reset->size());
  const QRect heading(title->mapTo(window.get(), QPoint(0, 0)), title->size());
  EXPECT_EQ(button.top() + button.bottom(), heading.top() + heading.bottom());  // centres
  // The row is 24 high: the button stands out by 3 on each side of it.
  const QLayoutItem* row = nullptr;
  std::function<void(QLayout*)> find = [&](QLayout* layout) {
    for (int i = 0; i < layout->count(); ++i) {
      QLayoutItem* item = layout->itemAt(i);
      if (item->widget() == reset) row = layout;
      if (item->layout()) find(item->layout());
    }
  };
  find(reset->parentWidget()->layout());
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->geometry().height(), 24);
  EXPECT_EQ(button.top(),
            reset->parentWidget()->mapTo(window.get(), row->geometry().topLeft()).y() - 3);

  QEvent enter(QEvent::Enter);
  QApplication::sendEvent(reset, &enter);
  QDir().mkpath(SPINDREL_ARTEFACTS);
  for (int ratio : {1, 2}) {
    SCOPED_TRACE(ratio);
    QPixmap pixmap(window->size() * ratio);
    pixmap.setDevicePixelRatio(ratio);
    window->render(&pixmap);
    const QImage shot = pixmap.toImage();
    const QColor fill = theme().neutralFill.light;
    const int x = (button.left() + 15) * ratio;
    EXPECT_EQ(shot.pixelColor(x, button.top() * ratio), fill);
    EXPECT_EQ(shot.pixelColor(x, (button.bottom() + 1) * ratio - 1), fill);
    EXPECT_EQ(shot.pixelColor(x, (button.bottom() + 1) * ratio), theme().surface.light);
    const QRect area(QPoint(0, button.top() - 16), QSize(306, button.height() + 32));
    EXPECT_TRUE(pixmap.copy(QRect(area.topLeft() * ratio, area.size() * ratio))
                    .save(QString("%1/title-row-%2x.png").arg(SPINDREL_ARTEFACTS).arg(ratio)));
  }
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(reset, &leave);
}

TEST_F(Window, RestoreDefaultsLaysOutAgain) {
  auto* gap = all<Slider>().value(0);
  ASSERT_NE(gap, nullptr);
  gap->setFocus();
  QTest::keyClick(gap, Qt::Key_End);
  waitForLayout();
  EXPECT_EQ(s->laidOut().Gap, 90);
  auto* rowSize = all<Slider>().value(2);
  ASSERT_NE(rowSize, nullptr);
  rowSize->setFocus();
  QTest::keyClick(rowSize, Qt::Key_Home);
  waitForLayout();
  EXPECT_EQ(s->laidOut().RowLabelSize, 4);
  for (auto* sw : all<Switch>()) QTest::mouseClick(sw, Qt::LeftButton);
  QTest::mouseClick(named("rowNamesHidden"), Qt::LeftButton);
  waitForLayout();
  EXPECT_FALSE(s->laidOut().RowLabels);
  EXPECT_TRUE(s->laidOut().Highlight);
  EXPECT_FALSE(s->laidOut().Tree);
  EXPECT_FALSE(s->laidOut().Legend);
  EXPECT_FALSE(s->chart.value()->Settings.Legend);

  QTest::mouseClick(control("恢复默认设置"), Qt::LeftButton);
  waitForLayout();
  EXPECT_EQ(s->laidOut(), (heatmap::Settings{30, 7, true, true, 16, true}));
  EXPECT_TRUE(s->chart.value()->Settings.Legend);
  EXPECT_EQ(s->chart.value()->Rows.size(), 48u);
  EXPECT_EQ(s->chart.value()->Rows.front().Size, 16);
  EXPECT_EQ(badges(), (QStringList{"16 pt", "30°", "7 pt"}));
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

// Off the zone, the window takes a drop as well: a settings file loads, a CSV file opens.
TEST_F(Window, DropOnTheWindowLoadsSettingsAndOpensFiles) {
  const QString json = folder.filePath("look.JSON"), csv = folder.filePath("rows.csv");
  writeFile(json, R"({"format": "spindrel-settings", "version": 1, "gap": 75, "tree": false})");
  writeFile(csv, "id,a,b,c\nr1,1,2,3\nr2,2,3,1\nr3,3,1,2\n");
  dropOn(window.get(), {json});
  waitIdle();
  EXPECT_TRUE(QTest::qWaitFor([&] { return s->laidOut().Gap == 75; }, 5000));
  EXPECT_FALSE(s->laidOut().Tree);
  EXPECT_TRUE(badges().contains("75°"));
  dropOn(window.get(), {csv});
  waitIdle();
  EXPECT_EQ(label("fileName"), "rows.csv");
  EXPECT_EQ(s->laidOut().Gap, 75);  // the file opens with the settings shown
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

// Whatever the source proposes, a drop is taken as a copy, so that a file manager that
// honours a move never deletes the user's file; a source that cannot copy is refused.
TEST_F(Window, DropsAreCopiesNeverMoves) {
  const QString csv = folder.filePath("keep.csv");
  writeFile(csv, "id,a,b,c\nr1,1,2,3\nr2,2,3,1\nr3,3,1,2\n");
  auto* zone = named("dropZone");
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(csv)});
  const QPoint at = zone->rect().center();
  const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
  for (auto modifiers : {Qt::ShiftModifier, Qt::NoModifier}) {  // Shift proposes a move
    SCOPED_TRACE(int(modifiers));
    QDragEnterEvent enter(at, offered, &mime, Qt::LeftButton, modifiers);
    if (modifiers == Qt::ShiftModifier) {
      ASSERT_EQ(enter.proposedAction(), Qt::MoveAction);
    }
    QApplication::sendEvent(zone, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
    QDragMoveEvent move(at, offered, &mime, Qt::LeftButton, modifiers);
    QApplication::sendEvent(zone, &move);
    EXPECT_TRUE(move.isAccepted());
    EXPECT_EQ(move.dropAction(), Qt::CopyAction);
    QDropEvent drop(at, offered, &mime, Qt::LeftButton, modifiers);
    QApplication::sendEvent(zone, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
    waitIdle();
    EXPECT_EQ(label("fileName"), "keep.csv");
    s->open(QString());
    waitIdle();
  }
  {
    QDragEnterEvent moveOnly(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    ASSERT_EQ(moveOnly.proposedAction(), Qt::MoveAction);
    QApplication::sendEvent(zone, &moveOnly);
    EXPECT_FALSE(moveOnly.isAccepted());
    QDropEvent drop(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(zone, &drop);
    EXPECT_FALSE(drop.isAccepted());
    EXPECT_EQ(s->busy.value(), QString());
    EXPECT_EQ(label("fileName"), "demo.csv");
  }
  EXPECT_TRUE(QFile::exists(csv));
}

// A drop ends both the drag-over look and the hover look at once, although the pointer
// rests over the zone and no Leave comes; the hover look returns when the pointer moves.
TEST_F(Window, DropEndsTheDragAndTheHoverLook) {
  const QString csv = folder.filePath("drop.csv");
  writeFile(csv, "id,a,b,c\nr1,1,2,3\nr2,2,3,1\nr3,3,1,2\n");
  auto* zone = dynamic_cast<Pressable*>(named("dropZone"));
  ASSERT_NE(zone, nullptr);
  const look rest = zone->effective();
  QEvent enterHover(QEvent::Enter);
  QApplication::sendEvent(zone, &enterHover);
  EXPECT_EQ(zone->effective().border, theme().accent);
  dropOnZone({csv});
  EXPECT_EQ(zone->effective().fill, rest.fill);
  EXPECT_EQ(zone->effective().border, rest.border);
  waitIdle();
  EXPECT_EQ(label("fileName"), "drop.csv");
  EXPECT_EQ(zone->effective().fill, rest.fill);
  EXPECT_EQ(zone->effective().border, rest.border);
  // An Enter that Qt sends as the drag ends does not bring it back; a move does.
  QApplication::sendEvent(zone, &enterHover);
  EXPECT_EQ(zone->effective().border, rest.border);
  QHoverEvent hover(QEvent::HoverMove, QPointF(zone->rect().center()),
                    QPointF(zone->mapToGlobal(zone->rect().center())),
                    QPointF(zone->rect().center()));
  QApplication::sendEvent(zone, &hover);
  EXPECT_EQ(zone->effective().border, theme().accent);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(zone, &leave);
  EXPECT_EQ(zone->effective().border, rest.border);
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
  fake.saveAs = folder.filePath("out.pdf");
  QTest::mouseClick(control("导出 PDF"), Qt::LeftButton);
  waitIdle();
  EXPECT_EQ(label("statusMessage"), "已导出 " + fake.saveAs);
  EXPECT_EQ(named("methodSummary"), nullptr);
  auto* link = named<QAbstractButton>("showInFolder");
  ASSERT_NE(link, nullptr);
  QTest::mouseClick(link, Qt::LeftButton);
  EXPECT_EQ(fake.shown, fake.saveAs);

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

// A name or path too long for its place is cut at its end with "…"; the tooltip keeps it
// whole. A text that fits is shown as it is.
TEST_F(Window, LongNamesAndPathsEndInAnEllipsis) {
  window->resize(820, 600);
  const QString longName = QString("expression-%1.csv").arg(QString(80, 'x'));
  const QString csv = folder.filePath(longName);
  writeFile(csv, "id,a,b,c\nr1,1,2,3\nr2,2,3,1\nr3,3,1,2\n");
  auto* name = dynamic_cast<ElidedLabel*>(named<QLabel>("fileName"));
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->shownText(), "demo.csv");
  s->open(csv);
  waitIdle();
  settle();
  EXPECT_EQ(name->text(), longName);
  EXPECT_EQ(name->toolTip(), csv);
  const QString shown = name->shownText();
  EXPECT_TRUE(shown.startsWith("expression-xx")) << shown.toStdString();
  EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
  EXPECT_LE(name->fontMetrics().horizontalAdvance(shown), name->contentsRect().width());

  const QString pdf = folder.filePath(QString(300, 'y') + ".pdf");
  s->status = notice{.message = "已导出 " + pdf, .saved = pdf, .failed = false};
  auto* message = dynamic_cast<ElidedLabel*>(named<QLabel>("statusMessage"));
  ASSERT_NE(message, nullptr);
  EXPECT_TRUE(message->shownText().startsWith("已导出 /"));
  EXPECT_TRUE(message->shownText().endsWith(QChar(0x2026)));
  EXPECT_EQ(message->toolTip(), "已导出 " + pdf);
  QDir().mkpath(SPINDREL_ARTEFACTS);
  EXPECT_TRUE(window->grab().save(QString(SPINDREL_ARTEFACTS) + "/long-names.png"));
  s->status = notice{};
  EXPECT_EQ(dynamic_cast<ElidedLabel*>(named<QLabel>("statusMessage"))->shownText(), "已就绪");
}

// Tab runs through the controls in screen order, controls made later (the re-read button,
// the folder link) included, and each one it reaches shows the ring: 2 px of accent, 1 px
// clear of its box. A click focuses without a ring.
TEST_F(Window, TabShowsAFocusRingInScreenOrderAndAClickDoesNot) {
  const QString csv = folder.filePath("tabs.csv");
  writeFile(csv, "id,a,b,c\nr1,1,2,3\nr2,2,3,1\nr3,3,1,2\n");
  s->open(csv);
  waitIdle();
  s->status = notice{.message = "已导出 /tmp/x.pdf", .saved = "/tmp/x.pdf", .failed = false};
  settle();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  auto ringAt = [&](QWidget* control) {
    const QImage shot = window->grab().toImage();
    const QPoint left = control->mapTo(window.get(), QPoint(-2, control->height() / 2));
    const QColor seen = shot.pixelColor(left), accent = theme().accent.light;
    return std::abs(seen.red() - accent.red()) + std::abs(seen.green() - accent.green()) +
               std::abs(seen.blue() - accent.blue()) <=
           12;
  };
  const QStringList expected = {"载入示例",
                                "导出 PDF",
                                "更多导出格式",
                                "导入 CSV",
                                "重新读取 CSV",
                                "载入绘图设置…",
                                "保存绘图设置…",
                                "恢复默认设置",
                                "缺口角度",
                                "列名字号上限",
                                "行名字号",
                                "全部",
                                "仅所选",
                                "隐藏",
                                "粘贴行名…",
                                "在导出中保留高亮",
                                "显示聚类树",
                                "显示图例",
                                "配色",
                                "色阶范围",
                                "图例标题",
                                "缺失值",
                                "分组数",
                                "显示分组环",
                                "查找行名",
                                "缩小",
                                "放大",
                                "适应窗口",
                                named("sourceLink")->accessibleName(),
                                "在文件夹中显示"};
  QStringList seen;
  for (int i = 0; i < expected.size() + 1; ++i) {
    QWidget* from = QApplication::focusWidget() ? QApplication::focusWidget() : window.get();
    QTest::keyClick(from, Qt::Key_Tab);
    QWidget* now = QApplication::focusWidget();
    ASSERT_NE(now, nullptr);
    seen << now->accessibleName();
    EXPECT_TRUE(ringAt(now)) << now->accessibleName().toStdString();
  }
  EXPECT_EQ(seen.mid(0, expected.size()), expected);
  EXPECT_EQ(seen.last(), expected.first());  // round again
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
  EXPECT_EQ(QApplication::focusWidget()->accessibleName(), expected.last());

  // The keys still act on a focused control, and the ring stays.
  auto* gap = all<Slider>().value(0);
  ASSERT_NE(gap, nullptr);
  while (QApplication::focusWidget() != gap)
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  QTest::keyClick(gap, Qt::Key_Right);
  EXPECT_EQ(s->settings.value().Gap, 31);
  EXPECT_TRUE(ringAt(gap));

  // A click moves the focus without a ring, and the ring of the keyboard's control is gone.
  QAbstractButton* fit = control("适应窗口");
  QTest::mouseClick(fit, Qt::LeftButton);
  EXPECT_EQ(QApplication::focusWidget(), fit);
  EXPECT_FALSE(ringAt(fit));
  EXPECT_FALSE(ringAt(gap));
}

// A focused slider in both appearances, for review.
TEST_F(Window, FocusedSliderForReview) {
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  auto* gap = all<Slider>().value(0);
  ASSERT_NE(gap, nullptr);
  for (int i = 0; i < 20 && QApplication::focusWidget() != gap; ++i) {
    QWidget* from = QApplication::focusWidget() ? QApplication::focusWidget() : window.get();
    QTest::keyClick(from, Qt::Key_Tab);
  }
  ASSERT_EQ(QApplication::focusWidget(), gap);
  QDir().mkpath(SPINDREL_ARTEFACTS);
  for (bool darkAppearance : {false, true}) {
    forceAppearance(darkAppearance);
    settle();
    const QImage shot = window->grab().toImage();
    const QPoint left = gap->mapTo(window.get(), QPoint(-2, gap->height() / 2));
    EXPECT_EQ(shot.pixelColor(left), theme().accent.in(darkAppearance));
    const QRect area(gap->mapTo(window.get(), QPoint(-22, -40)), QSize(306, 76));
    EXPECT_TRUE(
        shot.copy(area).save(QString("%1/focus-slider-%2.png")
                                 .arg(SPINDREL_ARTEFACTS, darkAppearance ? "dark" : "light")));
  }
  forceAppearance(std::nullopt);
}

TEST_F(Window, SourceLinkOpensTheBrowser) {
  auto* link = named<QAbstractButton>("sourceLink");
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->toolTip(), "在浏览器中打开原文");
  QTest::mouseClick(link, Qt::LeftButton);
  EXPECT_TRUE(fake.opened.isValid());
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

  fake.saveAs = folder.filePath("keys.pdf");
  press(Qt::Key_E);
  waitIdle();
  EXPECT_EQ(s->status.value().saved, fake.saveAs);

  // While busy, the action shortcuts are as dead as their buttons; zoom still works.
  s->busy = "x";
  fake.saveAs = folder.filePath("other.pdf");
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
  const heatmap::ring& ring = s->chart.value()->Ring;
  // The first row's first column, the open sector and the centre, in page points.
  const heatmap::Point cell = heatmap::polar(ring.angleAt(0.5), ring.trackRadius(0.5));
  const heatmap::Point gap = heatmap::polar(15, ring.outer - 0.1), centre{288, 288};
  const std::string row = doc.matrix->Rows[size_t(doc.order[0])];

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
    pickFromMenu(texts, wanted);
    QContextMenuEvent event(QContextMenuEvent::Mouse, preview->rect().center(),
                            preview->mapToGlobal(preview->rect().center()));
    QApplication::sendEvent(preview, &event);
  };

  fake.saveAs = folder.filePath("menu.png");
  choose("导出 PNG 图片…");
  EXPECT_EQ(texts, (QStringList{"导出聚类分组 CSV…", "导出 PDF…", "导出 PDF（嵌入字体）…",
                                "导出 SVG…", "导出 PNG 图片…", "导出 TIFF 图片…", "图片分辨率",
                                "复制图片", "复制命令", "", "适应窗口"}));
  waitIdle();
  EXPECT_EQ(label("statusMessage"), "已导出 " + fake.saveAs);
  EXPECT_NE(named("showInFolder"), nullptr);
  QImage image;
  ASSERT_TRUE(image.load(fake.saveAs));
  EXPECT_EQ(image.size(), QSize(2400, 2400));

  // The other formats, from the same menu.
  for (const auto& [text, name] :
       {std::pair{"导出 SVG…", "menu.svg"}, std::pair{"导出 PDF（嵌入字体）…", "menu.pdf"},
        std::pair{"导出 TIFF 图片…", "menu.tif"}}) {
    fake.saveAs = folder.filePath(name);
    choose(text);
    waitIdle();
    EXPECT_EQ(label("statusMessage"), "已导出 " + fake.saveAs);
    EXPECT_TRUE(QFileInfo(fake.saveAs).size() > 0) << name;
  }

  QGuiApplication::clipboard()->clear();
  choose("复制图片");
  waitIdle();
  EXPECT_EQ(label("statusMessage"), "已复制图片");
  EXPECT_EQ(named("showInFolder"), nullptr);
  EXPECT_NE(named("methodSummary"), nullptr);  // no file was saved
  ASSERT_NE(QGuiApplication::clipboard()->mimeData(), nullptr);
  EXPECT_TRUE(QGuiApplication::clipboard()->mimeData()->hasFormat("image/png"));
  EXPECT_TRUE(QGuiApplication::clipboard()->mimeData()->hasFormat("application/pdf"));
}

// The split button beside "导出 PDF" opens the other formats; each choice exports the chart on
// screen through the same flow as the preview's menu.
TEST_F(Window, SplitButtonExportsTheOtherFormats) {
  QAbstractButton* more = control("更多导出格式");
  ASSERT_NE(more, nullptr);
  EXPECT_EQ(more->geometry().left() - control("导出 PDF")->geometry().right(), 3);
  QStringList texts;
  auto choose = [&](const QString& wanted, const QString& inSubmenu = {}) {
    pickFromMenu(texts, wanted, inSubmenu);
    QTest::mouseClick(more, Qt::LeftButton);
  };

  choose("图片分辨率", "150 dpi（1200 × 1200 像素）");
  EXPECT_EQ(texts, (QStringList{"导出 PDF（嵌入字体）…", "导出 SVG…", "导出 PNG 图片…",
                                "导出 TIFF 图片…", "图片分辨率"}));
  EXPECT_EQ(s->figureDpi, 150);
  for (const auto& [text, name] :
       {std::pair{"导出 PDF（嵌入字体）…", "split.pdf"}, std::pair{"导出 SVG…", "split.svg"},
        std::pair{"导出 PNG 图片…", "split.png"}, std::pair{"导出 TIFF 图片…", "split.tif"}}) {
    SCOPED_TRACE(text);
    fake.saveAs = folder.filePath(name);
    choose(text);
    waitIdle();
    EXPECT_EQ(label("statusMessage"), "已导出 " + fake.saveAs);
    EXPECT_TRUE(QFileInfo(fake.saveAs).size() > 0);
  }
  QImage image;
  ASSERT_TRUE(image.load(folder.filePath("split.png")));
  EXPECT_EQ(image.size(), QSize(1200, 1200));

  // Both halves in the accent of each appearance, the chevron white; the header for review.
  QDir().mkpath(SPINDREL_ARTEFACTS);
  for (bool darkAppearance : {false, true}) {
    forceAppearance(darkAppearance);
    settle();
    const QImage shot = window->grab().toImage();
    const QPoint corner = more->mapTo(window.get(), QPoint(4, more->height() / 2));
    EXPECT_EQ(shot.pixelColor(corner), theme().accent.in(darkAppearance));
    const QRect chevron(more->mapTo(window.get(), QPoint(7, 10)), QSize(16, 16));
    bool white = false;
    for (int y = chevron.top(); y <= chevron.bottom(); ++y) {
      for (int x = chevron.left(); x <= chevron.right(); ++x) {
        white = white || shot.pixelColor(x, y) == primaryLabel;
      }
    }
    EXPECT_TRUE(white);
    EXPECT_TRUE(shot.copy(0, 0, window->width(), 66)
                    .save(QString("%1/header-split-%2.png")
                              .arg(SPINDREL_ARTEFACTS, darkAppearance ? "dark" : "light")));
  }
  forceAppearance(std::nullopt);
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

// The read-out over the names follows their size: at 16 pt radius 0.92 lies in the band of
// names, at 6 pt in the outermost track; with the names hidden the band is gone.
TEST_F(Window, HoverOverTheRowNamesFollowsTheirSize) {
  const auto& doc = *s->doc.value();
  const double angle = 360 - 0.5 / 48 * 330;
  const QString name = QString::fromStdString(doc.matrix->Rows[size_t(doc.order[0])]);
  EXPECT_EQ(tipAt(heatmap::polar(angle, 0.92)), name + "\n第 1 组");
  s->settings = heatmap::Settings{.RowLabelSize = 6};
  EXPECT_TRUE(tipAt(heatmap::polar(angle, 0.92)).startsWith(name + "  ·  S1\n"));
  EXPECT_EQ(tipAt(heatmap::polar(angle, 0.99)), name + "\n第 1 组");
  s->settings = heatmap::Settings{.RowLabelSize = 6, .RowLabels = false};
  EXPECT_EQ(tipAt(heatmap::polar(angle, 0.99)), "");
  EXPECT_TRUE(tipAt(heatmap::polar(angle, 0.97)).startsWith(name + "  ·  S1\n"));
}

// The row-name slider and switch follow the column-label slider, as the same widgets at the
// same pitch; the slider rests while the names are hidden.
TEST_F(Window, RowNameSizeAndSwitchJoinThePanel) {
  const QList<Slider*> sliders = all<Slider>();
  const QList<Switch*> switches = all<Switch>();
  ASSERT_EQ(sliders.size(), 3);
  ASSERT_EQ(switches.size(), 4);  // the last, the group track's, below the colour pickers
  EXPECT_EQ(sliders[2]->accessibleName(), "行名字号");
  EXPECT_EQ(switches[0]->accessibleName(), "在导出中保留高亮");
  EXPECT_EQ(switches[1]->accessibleName(), "显示聚类树");
  QWidget* all = named("rowNamesAll");
  QWidget* hidden = named("rowNamesHidden");
  ASSERT_NE(all, nullptr);
  ASSERT_NE(hidden, nullptr);
  auto top = [&](QWidget* w) { return w->mapTo(window.get(), QPoint()).y(); };
  EXPECT_EQ(top(sliders[2]) - top(sliders[1]), top(sliders[1]) - top(sliders[0]));
  EXPECT_EQ(top(switches[1]) - top(switches[0]), top(switches[2]) - top(switches[1]));
  EXPECT_GT(top(switches[0]), top(sliders[2]));
  EXPECT_EQ(sliders[2]->size(), sliders[1]->size());
  EXPECT_EQ(switches[0]->size(), QSize(36, 22));
  EXPECT_EQ(switches[0]->mapTo(window.get(), QPoint()).x(),
            switches[2]->mapTo(window.get(), QPoint()).x());
  EXPECT_EQ(badges(), (QStringList{"16 pt", "30°", "7 pt"}));

  Slider* rowSize = sliders[2];
  rowSize->setFocus();
  QTest::keyClick(rowSize, Qt::Key_Home);
  waitForLayout();
  EXPECT_EQ(s->laidOut().RowLabelSize, 4);
  EXPECT_EQ(s->chart.value()->Rows.front().Size, 4);
  EXPECT_EQ(badges(), (QStringList{"30°", "4 pt", "7 pt"}));

  QTest::mouseClick(hidden, Qt::LeftButton);
  waitForLayout();
  EXPECT_FALSE(s->laidOut().RowLabels);
  EXPECT_TRUE(s->chart.value()->Rows.empty());
  EXPECT_TRUE(isDisabled(rowSize));
  QTest::keyClick(rowSize, Qt::Key_End);  // ignored while disabled
  EXPECT_EQ(s->settings.value().RowLabelSize, 4);
  QTest::mouseClick(all, Qt::LeftButton);
  waitForLayout();
  EXPECT_FALSE(isDisabled(rowSize));
  EXPECT_EQ(s->chart.value()->Rows.size(), 48u);
  EXPECT_EQ(s->chart.value()->Rows.front().Size, 4);
}

// At the window's smallest size the side panel scrolls, and scrolled to its end it shows the
// last switch whole, clear of the scroll bar, with the attribution row still below.
TEST_F(Window, SettingsPanelScrollsAtTheSmallestWindow) {
  window->resize(820, 600);
  settle();
  auto* scroll = window->findChild<QScrollArea*>();
  ASSERT_NE(scroll, nullptr);
  QScrollBar* bar = scroll->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  EXPECT_TRUE(bar->isVisible());
  bar->setValue(bar->maximum());
  settle();
  QWidget* viewport = scroll->viewport();
  for (const char* name : {"缺口角度", "列名字号上限", "行名字号", "全部", "显示图例"}) {
    SCOPED_TRACE(name);
    QWidget* w = nullptr;
    for (auto* c : window->findChildren<QWidget*>()) {
      if (c->accessibleName() == name) w = c;
    }
    ASSERT_NE(w, nullptr);
    const QRect shown(w->mapTo(viewport, QPoint()), w->size());
    EXPECT_LE(shown.right(), viewport->width() - 1);
    if (std::string_view(name) == "显示图例") {
      EXPECT_TRUE(viewport->rect().contains(shown));
    }
  }
  auto* source = named("sourceLink");
  ASSERT_NE(source, nullptr);
  EXPECT_LE(source->mapTo(window.get(), QPoint(0, source->height())).y(), 600 - 38);
}

// Names too long at 16 pt: the error offers the retry, which opens the file with the names
// at 11 pt and says so in the success colour. Names that fit at no size get the error alone,
// and moving the slider back up is refused as any settings change is.
TEST_F(Window, LongRowNamesOfferARetryWithSmallerNames) {
  const QString tooLong = "行名过长，8 英寸画布没有足够空间绘制聚类树。";
  const QString genes = folder.filePath("genes.csv");
  writeFile(genes,
            "gene,a,b,c\nENSG00000141510,1,2,3\nENSG00000133703,3,1,2\nENSG00000012048,2,3,9\n");
  dropOnZone({genes});
  waitIdle();
  EXPECT_EQ(label("statusMessage"), tooLong);
  EXPECT_EQ(label("fileName"), "demo.csv");
  EXPECT_EQ(named("methodSummary"), nullptr);
  auto* message = named<QLabel>("statusMessage");
  auto* retry = named<QAbstractButton>("shrinkRowLabels");
  ASSERT_NE(retry, nullptr);
  EXPECT_EQ(retry->accessibleName(), "缩小行名字号并重试");
  EXPECT_EQ(retry->x(), message->geometry().right() + 1 + 8);

  QTest::mouseClick(retry, Qt::LeftButton);
  waitIdle();
  EXPECT_EQ(label("fileName"), "genes.csv");
  EXPECT_EQ(label("statusMessage"), "行名较长，已将行名字号调整为 11 pt");
  EXPECT_EQ(named<QLabel>("statusMessage")->palette().color(QPalette::WindowText),
            colors("#00a03f", "#80c933").current());
  EXPECT_EQ(named("shrinkRowLabels"), nullptr);
  EXPECT_NE(named("methodSummary"), nullptr);
  EXPECT_EQ(badges(), (QStringList{"11 pt", "30°", "7 pt"}));
  EXPECT_EQ(s->chart.value()->Rows.front().Size, 11);

  const QString hopeless = folder.filePath("hopeless.csv");
  writeFile(hopeless, "id,a,b\n" + QByteArray(28, 'W') + ",1,2\nx,2,1\n");  // 26.432 em
  dropOnZone({hopeless});
  waitIdle();
  EXPECT_EQ(label("statusMessage"), tooLong);
  EXPECT_EQ(named("shrinkRowLabels"), nullptr);

  const auto chart = s->chart.value();
  auto* rowSize = all<Slider>().value(2);
  rowSize->setFocus();
  QTest::keyClick(rowSize, Qt::Key_End);
  EXPECT_EQ(badges(), (QStringList{"16 pt", "30°", "7 pt"}));
  EXPECT_EQ(label("statusMessage"), tooLong);
  EXPECT_EQ(named("shrinkRowLabels"), nullptr);
  EXPECT_EQ(s->chart.value(), chart);
  EXPECT_EQ(label("fileName"), "genes.csv");
}

// The read-out over a cell in the dark appearance, composed onto the window's grab (the tip
// is a window of its own) for review; its fill and border are the theme's.
TEST_F(Window, HoverReadoutInTheDarkForReview) {
  themeTooltips();
  forceAppearance(true);
  settle();
  QWidget* preview = named("preview");
  ASSERT_NE(preview, nullptr);
  const heatmap::ring& ring = s->chart.value()->Ring;
  const heatmap::Point cell = heatmap::polar(ring.angleAt(6.5), ring.trackRadius(2.5));
  const QPoint at = previewAt(cell);
  QToolTip::hideText();
  QHelpEvent help(QEvent::ToolTip, at, preview->mapToGlobal(at));
  QApplication::sendEvent(preview, &help);
  QWidget* tip = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->inherits("QTipLabel") && w->isVisible()) tip = w;
  }
  ASSERT_NE(tip, nullptr);
  EXPECT_TRUE(QToolTip::text().contains("标准化值 ")) << QToolTip::text().toStdString();
  const QImage tipShot = tip->grab().toImage();
  EXPECT_EQ(tipShot.pixelColor(0, tipShot.height() / 2), theme().border.dark);
  EXPECT_EQ(tipShot.pixelColor(3, tipShot.height() / 2), theme().surface.dark);

  QImage shot = window->grab().toImage();
  {
    QPainter painter(&shot);
    painter.drawImage(window->mapFromGlobal(tip->pos()), tipShot);
    // Where the pointer is, as a small cross.
    painter.setPen(QPen(Qt::white, 1));
    const QPoint p = preview->mapTo(window.get(), at);
    painter.drawLine(p - QPoint(6, 0), p + QPoint(6, 0));
    painter.drawLine(p - QPoint(0, 6), p + QPoint(0, 6));
  }
  QDir().mkpath(SPINDREL_ARTEFACTS);
  EXPECT_TRUE(shot.save(QString(SPINDREL_ARTEFACTS) + "/hover-dark.png"));
  QToolTip::hideText();
  forceAppearance(std::nullopt);
}

// Reading and clustering run off the UI thread: while a large file loads, the window still
// zooms and repaints, and only the action controls are locked.
// Rows that cluster for about a second.
QByteArray slowCSV() {
  QByteArray csv = "id,a,b\n";
  for (int r = 0; r < 12000; ++r) {
    csv += "r" + QByteArray::number(r) + "," + QByteArray::number(r % 997) + "," +
           QByteArray::number((r * 7919) % 1009) + "\n";
  }
  return csv;
}

TEST_F(Window, LoadShowsItsProgressAfterTheBusyText) {
  writeFile(folder.filePath("slow.csv"), slowCSV());
  s->open(folder.filePath("slow.csv"));
  std::vector<int> shown;
  for (;;) {
    settle();  // may deliver the end of the load
    if (!s->locked()) break;
    auto* progress = window->findChild<QLabel*>("loadProgress");
    ASSERT_NE(progress, nullptr);
    const QString percent = progress->text();
    ASSERT_TRUE(percent.endsWith('%')) << percent.toStdString();
    const int value = percent.chopped(1).toInt();
    if (shown.empty() || shown.back() != value) shown.push_back(value);
    auto* message = window->findChild<QLabel*>("statusMessage");
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), "正在读取数据并计算聚类…");
    auto* cancel = window->findChild<QAbstractButton*>("cancelLoad");
    ASSERT_NE(cancel, nullptr);
    if (shown.size() == 2) {  // laid out by now: in reading order, busy text, percent, link
      EXPECT_LT(message->geometry().right(), progress->geometry().left());
      EXPECT_LT(progress->geometry().right(), cancel->geometry().left());
      // The link stays put as the percent gains figures (the load's own news waits).
      const int reached = s->progress.value();
      std::set<int> linkAt;
      for (int p : {5, 50, 100}) {
        s->progress = p;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        EXPECT_EQ(progress->text(), QString("%1%").arg(p));
        linkAt.insert(cancel->geometry().left());
      }
      EXPECT_EQ(linkAt.size(), 1u);
      s->progress = reached;
    }
    QTest::qWait(15);
  }
  EXPECT_GE(shown.size(), 4u) << "the percent did not move while the file loaded";
  EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
  EXPECT_EQ(shown.front(), 0);
  EXPECT_EQ(named("loadProgress"), nullptr);
  EXPECT_EQ(named("cancelLoad"), nullptr);
  EXPECT_EQ(label("fileSize"), "12000 行  ×  2 列");

  // Other actions show no percent and offer no cancel.
  fake.saveAs = QString();
  s->exportPDF();
  EXPECT_EQ(named("loadProgress"), nullptr);
  waitIdle();
}

TEST_F(Window, CancelLinkAndEscapeStopALoad) {
  writeFile(folder.filePath("slow.csv"), slowCSV());
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  for (bool byKey : {false, true}) {
    SCOPED_TRACE(byKey ? "Esc" : "link");
    s->open(folder.filePath("slow.csv"));
    ASSERT_TRUE(s->locked());
    if (byKey) {
      QTest::keyClick(window.get(), Qt::Key_Escape);
    } else {
      auto* link = named<QAbstractButton>("cancelLoad");
      ASSERT_NE(link, nullptr);
      QTest::mouseClick(link, Qt::LeftButton);
    }
    EXPECT_FALSE(s->locked());
    EXPECT_EQ(label("statusMessage"), "已就绪");
    EXPECT_EQ(named("cancelLoad"), nullptr);
    EXPECT_FALSE(isDisabled(control("载入示例")));
    QTest::qWait(100);
    EXPECT_EQ(label("fileName"), "demo.csv");
  }
}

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
      EXPECT_EQ(window->size(), size);
      // The page stays white in both appearances; the side panel takes the surface colour
      // (seen in its left padding, beside the controls).
      const qreal ratio = shot.devicePixelRatio();
      auto at = [&](QPoint p) { return shot.pixelColor((QPointF(p) * ratio).toPoint()).rgb(); };
      EXPECT_EQ(at({11, 500}), theme().surface.in(darkAppearance).rgb());
      // The preview shows the canvas round a chart: coloured cells, not an empty page.
      QWidget* preview = named("preview");
      const QRect area(preview->mapTo(window.get(), QPoint(0, 0)), preview->size());
      EXPECT_EQ(at(area.topLeft() + QPoint(4, 4)), theme().canvas.in(darkAppearance).rgb());
      int coloured = 0;
      for (int y = area.top(); y < area.bottom(); y += 2) {
        for (int x = area.left(); x < area.right(); x += 2) {
          if (QColor(at({x, y})).hsvSaturation() > 80) ++coloured;
        }
      }
      EXPECT_GT(coloured, area.width() * area.height() / 4 / 20) << "an almost blank page";
    }
  }
  forceAppearance(std::nullopt);
}

// ---- colour and groups -------------------------------------------------------------------

// Chooses `option` from the picker labelled `label` through its menu, as a click would.
bool pick(QAbstractButton* picker, const QString& option) {
  if (picker == nullptr) return false;
  auto* menu = picker->findChild<QMenu*>();
  if (menu == nullptr) return false;
  for (QAction* action : menu->actions()) {
    if (action->text() == option) {
      action->trigger();
      return true;
    }
  }
  return false;
}

// Every picker reaches the settings, the shown chart and its legend, and the reset takes them
// back; the pickers show what the settings hold.
TEST_F(Window, ColourPickersReachTheChartAndItsLegend) {
  ASSERT_TRUE(pick(control("配色"), "蓝白橙（色盲友好）"));
  ASSERT_TRUE(pick(control("色阶范围"), "±2.5"));
  ASSERT_TRUE(pick(control("缺失值"), "灰色显示"));
  settle();
  const heatmap::Settings shown = s->chart.value()->Settings;
  EXPECT_EQ(shown.Scale, heatmap::Palette::BlueOrange);
  EXPECT_EQ(shown.Limit, 2.5f);
  EXPECT_TRUE(shown.ShowMissing);
  const heatmap::legendDrawing legend = heatmap::legendFor(shown);
  EXPECT_EQ(legend.Ticks.front().Text, "2.5");
  EXPECT_TRUE(legend.Swatch);
  // The cells take the chosen scale.
  const heatmap::cellScale scale(heatmap::Palette::BlueOrange, 2.5);
  const heatmap::Matrix& m = *s->doc.value()->matrix;
  EXPECT_EQ(s->chart.value()->Paths.front().Color,
            scale(m.Values[size_t(s->doc.value()->order.front())][0]));
  auto shownText = [&](const char* picker) {
    return control(picker)->findChild<QLabel*>()->text();
  };
  EXPECT_EQ(shownText("配色"), "蓝白橙（色盲友好）");
  EXPECT_EQ(shownText("色阶范围"), "±2.5");

  QTest::mouseClick(control("恢复默认设置"), Qt::LeftButton);
  settle();
  EXPECT_EQ(s->chart.value()->Settings, heatmap::Settings{});
  EXPECT_EQ(shownText("配色"), "默认");
  EXPECT_EQ(shownText("色阶范围"), "自动");
  EXPECT_EQ(shownText("缺失值"), "按行均值");
}

// The title field keeps 12 printable ASCII characters, reaches the legend, and shows the
// settings' title again after a reset; it takes no text while the legend is off.
TEST_F(Window, LegendTitleFieldSetsTheTitle) {
  QLineEdit* field = nullptr;
  for (auto* e : window->findChildren<QLineEdit*>()) {
    if (e->accessibleName() == "图例标题") field = e;
  }
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->text(), "Exp");
  field->selectAll();
  QTest::keyClicks(field, "z-score (log2) and more");
  settle();
  EXPECT_EQ(field->text(), "z-score (log");
  EXPECT_EQ(heatmap::legendFor(s->chart.value()->Settings).Title, "z-score (log");
  field->selectAll();
  field->insert(QString::fromUtf8("表达"));  // as an input method would
  EXPECT_EQ(field->text(), "z-score (log") << "refused: the PDF's standard fonts have no Chinese";
  QTest::mouseClick(control("恢复默认设置"), Qt::LeftButton);
  settle();
  EXPECT_EQ(field->text(), "Exp");
  QTest::mouseClick(control("显示图例"), Qt::LeftButton);
  settle();
  EXPECT_TRUE(field->isReadOnly());
}

// A chosen number of groups reaches the status line, the hover read-out's index, the cluster
// table and the branches; the group track appears with its switch.
TEST_F(Window, GroupCountAndTrackFollowThePickerAndSwitch) {
  ASSERT_TRUE(pick(control("分组数"), "4"));
  settle();
  EXPECT_EQ(s->chart.value()->Settings.Groups, 4);
  EXPECT_EQ(label("methodSummary"), "按行标准化   ·   欧氏距离   ·   完全链接   ·   4 组");
  const std::string table =
      heatmap::clusterTable(*s->doc.value(), true, s->chart.value()->Settings.Groups);
  EXPECT_NE(table.find(",4\n"), std::string::npos);
  EXPECT_EQ(table.find(",5\n"), std::string::npos);
  const ringIndex index(s->doc.value(), *s->chart.value());
  int64_t most = 0;
  for (int row = 0; row < 48; ++row) {
    const heatmap::Point middle = heatmap::polar(s->chart.value()->Ring.angleAt(row + 0.5),
                                                 s->chart.value()->Ring.trackRadius(0.5));
    most = std::max(most, index.at(middle).group);
  }
  EXPECT_EQ(most, 4);

  const size_t paths = s->chart.value()->Paths.size();
  QTest::mouseClick(control("显示分组环"), Qt::LeftButton);
  settle();
  EXPECT_TRUE(s->chart.value()->Settings.GroupRing);
  EXPECT_EQ(s->chart.value()->Paths.size(), paths + 4);
  ASSERT_TRUE(pick(control("分组数"), "自动"));
  settle();
  EXPECT_EQ(label("methodSummary"), "按行标准化   ·   欧氏距离   ·   完全链接   ·   15 组");
}

// The preview's picture and the exported and copied figure draw the chosen legend: the
// missing swatch's grey sits below the bar.
TEST_F(Window, ImagesShowTheMissingSwatch) {
  ASSERT_TRUE(pick(control("缺失值"), "灰色显示"));
  settle();
  for (const QImage& image :
       {chartImage(*s->chart.value()), *figureImage(*s->chart.value(), 150)}) {
    const heatmap::legendDrawing d = heatmap::legendFor(s->chart.value()->Settings);
    const double scale = image.width() / heatmap::pageSide;
    const QPoint at(int((d.X + d.Width / 2) * scale),
                    int((heatmap::pageSide - d.SwatchY - d.SwatchHeight / 2) * scale));
    EXPECT_EQ(image.pixelColor(at), QColor(190, 190, 190));
  }
}

// Rows are chosen by a Ctrl-click on their cells or their names and from the search; the
// read-out finds a chosen name where it stands; the panel's reset keeps the choice.
TEST_F(Window, RowsAreChosenFromThePreviewAndTheSearch) {
  QTest::mouseClick(named("rowNamesChosen"), Qt::LeftButton);
  waitForLayout();
  EXPECT_TRUE(s->laidOut().ChosenOnly);
  EXPECT_TRUE(s->laidOut().RowLabels);
  EXPECT_EQ(label("chosenCount"), "已选 0 行");
  EXPECT_TRUE(isDisabled(control("清除所选行名")));
  const auto& doc = *s->doc.value();
  const int64_t first = doc.order[0];
  const QString name = QString::fromStdString(doc.matrix->Rows[size_t(first)]);
  ctrlClickAt(heatmap::polar(360 - 0.5 / 48 * 330, 0.7));
  EXPECT_EQ(s->laidOut().Chosen, (std::vector<int64_t>{first}));
  EXPECT_EQ(label("chosenCount"), "已选 1 行");
  ASSERT_EQ(s->chart.value()->Rows.size(), 1u);

  // The middle of the chosen name, wherever it was put.
  const heatmap::Label l = s->chart.value()->Rows[0];
  const double turn = l.Rotation * std::numbers::pi / 180;
  const double half = heatmap::glyphs(l.Text).width * l.Size / 2, up = 0.359 * l.Size;
  const heatmap::Point middle{l.Pos.X + half * std::cos(turn) - up * std::sin(turn),
                              l.Pos.Y + half * std::sin(turn) + up * std::cos(turn)};
  EXPECT_EQ(tipAt(middle), name + "\n第 1 组");
  ctrlClickAt(middle);
  EXPECT_TRUE(s->laidOut().Chosen.empty());

  QTest::keyClick(window.get(), Qt::Key_F, Qt::ControlModifier);
  auto* input = named<QLineEdit>("searchInput");
  ASSERT_NE(input, nullptr);
  QTest::keyClicks(input, "g0");
  QTest::mouseClick(control("标注匹配行"), Qt::LeftButton);
  EXPECT_EQ(s->laidOut().Chosen.size(), 9u);  // G01 to G09
  EXPECT_EQ(s->chart.value()->Rows.size(), 9u);
  QTest::mouseClick(control("清除所选行名"), Qt::LeftButton);
  EXPECT_TRUE(s->laidOut().Chosen.empty());
  QTest::mouseClick(control("标注当前行"), Qt::LeftButton);
  ASSERT_EQ(s->laidOut().Chosen.size(), 1u);
  EXPECT_EQ(doc.matrix->Rows[size_t(s->laidOut().Chosen[0])].substr(0, 2), "G0");

  QTest::mouseClick(control("恢复默认设置"), Qt::LeftButton);
  waitForLayout();
  EXPECT_FALSE(s->laidOut().ChosenOnly);
  EXPECT_EQ(s->laidOut().Chosen.size(), 1u);
}

// Windows and PDFs with 20 and 200 chosen names on a chart of 2,000 rows by 12 columns, light
// and dark, to look at (run under Xvfb with QT_QPA_PLATFORM=xcb for the real platform's look).
TEST_F(Window, RendersChosenNamesForReview) {
  QDir().mkpath(SPINDREL_ARTEFACTS);
  const QString file = folder.filePath("genes2000.csv");
  {
    // Fifteen patterns over the samples with noise, as clustered expression data looks.
    std::mt19937 random(3);
    std::normal_distribution<double> noise(0, 1);
    QByteArray csv = "gene";
    for (int c = 1; c <= 12; ++c) csv += ",S" + QByteArray::number(c);
    for (int r = 0; r < 2000; ++r) {
      csv += "\nGENE" + QByteArray::number(r).rightJustified(4, '0');
      for (int c = 0; c < 12; ++c) {
        csv += "," + QByteArray::number(std::sin(r % 15 + c * 0.7) * 3 + noise(random), 'f', 3);
      }
    }
    writeFile(file, csv + "\n");
  }
  s->open(file);
  waitIdle();
  ASSERT_EQ(s->doc.value()->matrix->Rows.size(), 2000u);
  QTest::mouseClick(named("rowNamesChosen"), Qt::LeftButton);
  for (int count : {20, 200}) {
    s->clearChosen();
    std::vector<int64_t> rows;
    std::mt19937 pick(5);
    for (int k = 0; k < count; ++k) rows.push_back(int64_t(pick() % 2000));
    // A few neighbours in the ring too, which must be spread apart.
    for (int k = 0; k < count / 10; ++k) rows.push_back(s->doc.value()->order[size_t(100 + k)]);
    s->choose(rows);
    heatmap::Settings kept = s->settings.value();
    kept.Highlight = true;
    s->settings = kept;
    ASSERT_FALSE(s->chart.value()->Leaders.empty());
    const QString stem = QString("%1/chosen-%2").arg(SPINDREL_ARTEFACTS).arg(count);
    EXPECT_TRUE(s->chart.value()->SavePDF((stem + ".pdf").toStdString()).has_value());
    for (bool darkAppearance : {false, true}) {
      forceAppearance(darkAppearance);
      window->resize(1120, 800);
      settle();
      QTest::qWait(400);  // the switches' knobs move to where the settings put them
      EXPECT_TRUE(
          window->grab().toImage().save(stem + (darkAppearance ? "-dark" : "-light") + ".png"));
    }
    forceAppearance(std::nullopt);
  }
}

}  // namespace
}  // namespace desktop
