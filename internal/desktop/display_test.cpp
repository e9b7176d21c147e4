// The display check and the identity the window shows on the desktop.
#include "internal/desktop/display.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QLoggingCategory>
#include <QPixmap>
#include <mutex>
#include <thread>

namespace desktop {
namespace {

Q_LOGGING_CATEGORY(platformTest, "qt.qpa.test")

TEST(DisplayAvailable, FollowsThePlatformQtWouldUse) {
  struct Case {
    const char *platform, *display, *wayland;
    bool available;
  };
  const Case cases[] = {
      // Qt's default tries X11 and Wayland.
      {"", "", "", false},
      {"", ":0", "", true},
      {"", "", "wayland-0", true},
      {"xcb", "", "wayland-0", false},
      {"xcb", ":1", "", true},
      {"xcb:nograb", ":1", "", true},
      {"wayland", ":0", "", false},
      {"wayland-egl", "", "wayland-1", true},
      {"wayland-egl", ":0", "", false},  // a Wayland plugin, not one Qt is left to judge
      // A list is tried in order; any member that can start is enough.
      {"wayland;xcb", ":0", "", true},
      {"wayland;xcb", "", "", false},
      {";", "", "", false},
      // Plugins without a display socket are left for Qt to judge.
      {"offscreen", "", "", true},
      {"minimal", "", "", true},
      {"xcb;offscreen", "", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("QT_QPA_PLATFORM=") + c.platform + " DISPLAY=" + c.display +
                 " WAYLAND_DISPLAY=" + c.wayland);
    EXPECT_EQ(displayAvailable(c.platform, c.display, c.wayland), c.available);
  }
}

std::mutex heardLock;
QStringList heard;

void listen(QtMsgType, const QMessageLogContext& context, const QString& text) {
  if (std::string_view(context.category) != "qt.qpa.test") return;
  const std::lock_guard lock(heardLock);
  heard << text;
}

// The platform's messages are held back only on the thread that makes the application; any
// other thread's pass on at once and never touch what is held. The held ones follow when the
// application is presented.
TEST(HeldMessages, BelongToTheThreadThatMakesTheApplication) {
  const QtMessageHandler before = qInstallMessageHandler(listen);
  ASSERT_TRUE(prepareDisplay().has_value());  // the tests run offscreen
  std::thread([] { qCWarning(platformTest, "from a worker"); }).join();
  qCWarning(platformTest, "while the application is made");
  {
    const std::lock_guard lock(heardLock);
    EXPECT_EQ(heard, QStringList{"from a worker"});
  }
  presentApplication();
  qInstallMessageHandler(before);
  const std::lock_guard lock(heardLock);
  EXPECT_EQ(heard, (QStringList{"from a worker", "while the application is made"}));
}

TEST(Identity, NamesTheDesktopEntryAndDrawsTheMarkAsIcon) {
  presentApplication();
  EXPECT_EQ(QGuiApplication::desktopFileName().toStdString(), appId);
  const QIcon icon = QGuiApplication::windowIcon();
  ASSERT_FALSE(icon.isNull());
  for (int side : {16, 32, 64, 256}) {
    SCOPED_TRACE(side);
    const QImage image = icon.pixmap(side, side).toImage();
    ASSERT_EQ(image.size(), QSize(side, side));
    // The mark's two rings of arcs: a good part of the square drawn, the centre and the
    // corners clear.
    int drawn = 0;
    for (int y = 0; y < side; ++y) {
      for (int x = 0; x < side; ++x) drawn += qAlpha(image.pixel(x, y)) > 128;
    }
    EXPECT_GT(drawn, side * side / 5);
    EXPECT_EQ(qAlpha(image.pixel(side / 2, side / 2)), 0);
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(image.pixel(side - 1, side - 1)), 0);
  }
}

}  // namespace
}  // namespace desktop
