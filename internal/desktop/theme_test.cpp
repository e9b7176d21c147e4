#include "internal/desktop/theme.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QImage>
#include <QPalette>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QTextLayout>
#include <QThread>
#include <memory>

#include "internal/desktop/style.h"

namespace desktop {
namespace {

TEST(Colors, ParsesPairsAndStopsOnAnythingElse) {
  const color c = colors("#6244e8", "#927CFA");
  EXPECT_EQ(c.light, QColor(0x62, 0x44, 0xe8));
  EXPECT_EQ(c.dark, QColor(0x92, 0x7c, 0xfa));
  // One case per way to fail: six characters, seven without the leading #, a non-hex digit, empty,
  // and a trailing space that makes eight. Each is tried in both positions because either half of
  // the pair must stop the program.
  for (const char* bad : {"#62448", "6244e8f", "#62x4e8", "", "#6244e8 "}) {
    SCOPED_TRACE(bad);
    EXPECT_DEATH(colors(bad, "#000000"), "not a #rrggbb pair");
    EXPECT_DEATH(colors("#000000", bad), "not a #rrggbb pair");
  }
}

TEST(Appearance, FollowsTheApplicationPaletteUnlessForced) {
  const QPalette original = QApplication::palette();
  forceAppearance(std::nullopt);
  QPalette darkPalette = original;
  // Grey 0x20 has lightness 32, below the limit of 128, so it counts as dark; 0xf0 gives 240 and
  // counts as light.
  darkPalette.setColor(QPalette::Window, QColor("#202020"));
  QPalette lightPalette = original;
  lightPalette.setColor(QPalette::Window, QColor("#f0f0f0"));

  QApplication::setPalette(lightPalette);
  EXPECT_FALSE(dark().value());
  QApplication::setPalette(darkPalette);
  EXPECT_TRUE(dark().value());
  EXPECT_EQ(theme().accent.current(), QColor("#927cfa"));
  forceAppearance(false);
  EXPECT_FALSE(dark().value());
  // The palette is still the dark one here, so releasing the forced value must recompute at once,
  // without a palette event to prompt it.
  forceAppearance(std::nullopt);
  EXPECT_TRUE(dark().value());
  QApplication::setPalette(lightPalette);
  EXPECT_FALSE(dark().value());
  QApplication::setPalette(original);

  EXPECT_EQ(appearanceFromScheme(1), std::optional<bool>(true));
  EXPECT_EQ(appearanceFromScheme(2), std::optional<bool>(false));
  EXPECT_EQ(appearanceFromScheme(0), std::nullopt);
  EXPECT_EQ(appearanceFromScheme(7), std::nullopt);
}

// A session bus of the test's own, and on it a stand-in for the desktop portal's settings:
// Read answers the scheme, wrapped once more as the real portal does, and flip() announces a
// new one with SettingChanged. It answers on a thread of its own, since the studio's first
// read blocks the UI thread.
class standInPortal : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

 public:
  static constexpr auto path = "/org/freedesktop/portal/desktop";
  explicit standInPortal(QDBusConnection bus) : bus(std::move(bus)) {}

  bool publish() {
    // The object goes up before the name, so whoever finds the service registered can already call
    // Read on it.
    return bus.registerObject(path, this, QDBusConnection::ExportAllSlots) &&
           bus.registerService("org.freedesktop.portal.Desktop");
  }

  void flip(uint next) {
    scheme = next;
    QDBusMessage changed =
        QDBusMessage::createSignal(path, "org.freedesktop.portal.Settings", "SettingChanged");
    // The signal carries its value in a single variant, one layer fewer than Read's reply; the
    // studio has to unwrap both forms to the same number.
    changed << QString("org.freedesktop.appearance") << QString("color-scheme")
            << QVariant::fromValue(QDBusVariant(next));
    bus.send(changed);
  }

  uint scheme = 1;

 public slots:
  QDBusVariant Read(const QString& group, const QString& key) {
    if (group != "org.freedesktop.appearance" || key != "color-scheme") return {};
    return QDBusVariant(QVariant::fromValue(QDBusVariant(scheme)));
  }

 private:
  QDBusConnection bus;
};

class PortalAppearance : public ::testing::Test {
 protected:
  void SetUp() override {
    if (QStandardPaths::findExecutable("dbus-daemon").isEmpty()) GTEST_SKIP() << "no dbus-daemon";
    daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address"});
    ASSERT_TRUE(daemon.waitForStarted());
    // The daemon prints its address once it is listening, so a complete line means that the bus
    // can be joined.
    ASSERT_TRUE(QTest::qWaitFor([&] { return daemon.canReadLine(); }, 5000));
    address = QString::fromUtf8(daemon.readLine()).trimmed();
    ASSERT_FALSE(address.isEmpty());
    forceAppearance(std::nullopt);
  }

  void TearDown() override {
    thread.quit();
    thread.wait();
    // A connection name that was never opened counts as not connected, which makes the studio drop
    // both the bus and the last portal answer, so later tests are not left with this portal's
    // scheme.
    followPortal(QDBusConnection("not connected"));
    for (const char* name : {"studio side", "portal side"})
      QDBusConnection::disconnectFromBus(name);
    daemon.kill();
    daemon.waitForFinished();
  }

  QProcess daemon;
  QString address;
  QThread thread;
};

// Started under a dark portal the studio is dark; when the portal switches to light, and
// back, every colour follows at once, the painted ones too.
TEST_F(PortalAppearance, FollowsASwitchWhileRunning) {
  QDBusConnection portalBus = QDBusConnection::connectToBus(address, "portal side");
  ASSERT_TRUE(portalBus.isConnected());
  standInPortal portal(portalBus);
  thread.start();
  // Read must run on the other thread: followPortal blocks this one while it waits for the reply,
  // up to a second, and could not serve the call itself.
  portal.moveToThread(&thread);
  ASSERT_TRUE(portal.publish());

  // The blocking Read returns scheme 1 before followPortal does, so dark() can be checked without
  // waiting.
  followPortal(QDBusConnection::connectToBus(address, "studio side"));
  EXPECT_TRUE(dark().value());
  Box box(QBoxLayout::LeftToRight, look{.fill = theme().surface});
  box.resize(20, 20);
  auto shown = [&box] { return box.grab().toImage().pixelColor(10, 10); };
  EXPECT_EQ(shown(), QColor("#0d0d0d"));

  portal.flip(2);
  // The signal arrives through this thread's event loop, which qWaitFor keeps running until the
  // appearance has changed.
  EXPECT_TRUE(QTest::qWaitFor([] { return !dark().value(); }, 3000));
  EXPECT_EQ(theme().accent.current(), QColor("#6244e8"));
  EXPECT_EQ(shown(), QColor("#ffffff"));

  portal.flip(1);
  EXPECT_TRUE(QTest::qWaitFor([] { return dark().value(); }, 3000));
  EXPECT_EQ(shown(), QColor("#0d0d0d"));

  // No preference leaves it to the palette again.
  portal.flip(0);
  EXPECT_TRUE(QTest::qWaitFor(
      [] {
        return dark().value() ==
               (QApplication::palette().color(QPalette::Window).lightness() < 128);
      },
      3000));
}

TEST(Fonts, ChineseTextHasRealGlyphs) {
  applyStudioFont();
  QTextLayout layout(QString::fromUtf8("环形热图"), QApplication::font());
  layout.beginLayout();
  layout.createLine();
  layout.endLayout();
  const auto runs = layout.glyphRuns();
  ASSERT_FALSE(runs.isEmpty());
  int glyphs = 0;
  for (const QGlyphRun& run : runs) {
    for (quint32 index : run.glyphIndexes()) {
      // Glyph index 0 is a font's missing-glyph box, so a non-zero index shows that some font in
      // the chain really has the character.
      EXPECT_NE(index, 0u);
      ++glyphs;
    }
  }
  // Font fallback may split the text into several runs, so glyphs are summed over them: four
  // characters, one glyph each.
  EXPECT_EQ(glyphs, 4);
}

}  // namespace
}  // namespace desktop

#include "theme_test.moc"
