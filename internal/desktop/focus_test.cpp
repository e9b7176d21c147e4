// focus_test.cpp: where the window's keyboard focus starts, and the ring of the preview.
#include "internal/desktop/focus.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QTest>
#include <cstdlib>
#include <memory>

#include "demo_csv.h"
#include "internal/desktop/studio.h"
#include "internal/desktop/theme.h"
#include "internal/desktop/ui.h"

namespace desktop {
namespace {

class Focus : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = studio::make(demoCSV, platform{});
    ASSERT_TRUE(made.has_value());
    s = std::move(*made);
    window = makeWindow(*s);
    s->window = window.get();
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QCoreApplication::processEvents();
  }

  QWidget* named(const char* name) { return window->findChild<QWidget*>(name); }

  // The accent within a small tolerance (antialiased edges).
  static bool isAccent(QColor seen) {
    const QColor accent = theme().accent.light;
    return std::abs(seen.red() - accent.red()) + std::abs(seen.green() - accent.green()) +
               std::abs(seen.blue() - accent.blue()) <=
           12;
  }

  std::unique_ptr<studio> s;
  std::unique_ptr<QWidget> window;
};

// No control holds the focus at start, so that the first Tab reaches the first control, and
// rings it.
TEST_F(Focus, FirstTabRingsTheFirstControl) {
  QWidget* focused = QApplication::focusWidget();
  EXPECT_TRUE(focused == nullptr || focused == window.get())
      << focused->accessibleName().toStdString();
  QTest::keyClick(focused ? focused : window.get(), Qt::Key_Tab);
  QWidget* first = QApplication::focusWidget();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->accessibleName(), "载入示例");
  const QImage shot = window->grab().toImage();
  EXPECT_TRUE(
      isAccent(shot.pixelColor(first->mapTo(window.get(), QPoint(-2, first->height() / 2)))));
  QTest::keyClick(first, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget()->accessibleName(), "导出 PDF");
}

// Esc from the find field gives the preview the focus with its ring, drawn inside the preview:
// clear of the toolbar, the side panel and the status line, and inside the window.
TEST_F(Focus, PreviewRingStaysInsideThePreview) {
  QTest::keyClick(window.get(), Qt::Key_F, Qt::ControlModifier);
  auto* input = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  ASSERT_NE(input, nullptr);
  QTest::keyClick(input, Qt::Key_Escape);
  QWidget* preview = named("preview");
  ASSERT_EQ(QApplication::focusWidget(), preview);
  QCoreApplication::processEvents();
  const QImage shot = window->grab().toImage();
  const QRect box(preview->mapTo(window.get(), QPoint()), preview->size());
  EXPECT_LE(box.right(), window->width() - 1);
  const int midX = box.center().x(), midY = box.center().y();
  struct Case {
    const char* where;
    QPoint inside, outside;
  };
  const Case cases[] = {
      {"top", {midX, box.top()}, {midX, box.top() - 2}},
      {"left", {box.left(), midY}, {box.left() - 2, midY}},
      {"bottom", {midX, box.bottom()}, {midX, box.bottom() + 2}},
      {"right", {box.right(), midY}, {box.right() + 1, midY}},  // the window's edge, here
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    EXPECT_TRUE(isAccent(shot.pixelColor(c.inside)));
    if (shot.rect().contains(c.outside)) {
      EXPECT_FALSE(isAccent(shot.pixelColor(c.outside)));
    }
  }
}

}  // namespace
}  // namespace desktop
