// theme.cpp: the theme's colour pairs, the light/dark appearance and the studio's font.
#include "internal/desktop/theme.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFontDatabase>
#include <QPalette>
#include <cstdio>
#include <cstdlib>

namespace desktop {

namespace {

// ---- appearance ----------------------------------------------------------------------------

constexpr auto portalService = "org.freedesktop.portal.Desktop";
constexpr auto portalPath = "/org/freedesktop/portal/desktop";
constexpr auto portalSettings = "org.freedesktop.portal.Settings";

QVariant unwrap(QVariant value) {
  // Settings.Read wraps the value in one variant more than the signature says.
  while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
    value = value.value<QDBusVariant>().variant();
  return value;
}

}  // namespace

class appearance : public QObject {
  Q_OBJECT

 public:
  appearance() {
    if (QCoreApplication::instance() == nullptr) return;
    QCoreApplication::instance()->installEventFilter(this);
    follow(QDBusConnection::sessionBus());
  }

  void recompute() {
    bool now = false;
    if (forced) {
      now = *forced;
    } else if (portal) {
      now = *portal;
    } else if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
      now = QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
    }
    isDark = now;
  }

  bool eventFilter(QObject* object, QEvent* event) override {
    const auto type = event->type();
    if ((type == QEvent::ApplicationPaletteChange && object == QCoreApplication::instance()) ||
        type == QEvent::ThemeChange)
      recompute();
    return false;
  }

  // Follows the portal on `bus` from now on, and no longer the one followed so far.
  void follow(const QDBusConnection& bus) {
    if (followed) {
      followed->disconnect(portalService, portalPath, portalSettings, "SettingChanged", "ssv", this,
                           SLOT(settingChanged(QDBusMessage)));
    }
    followed.reset();
    portal.reset();
    if (bus.isConnected()) {
      followed = bus;
      listen(*followed);
    }
    recompute();
  }

  QProperty<bool> isDark;
  std::optional<bool> forced, portal;

 public slots:
  // The whole message, not (QString, QString, QDBusVariant): Qt 6.4 looks a slot's argument
  // types up by name when it connects, and "QDBusVariant" has no name there until something
  // else has used the type, so such a connect fails and the signal is never heard.
  void settingChanged(const QDBusMessage& message) {
    const QVariantList arguments = message.arguments();
    if (arguments.size() != 3 || arguments[0].toString() != "org.freedesktop.appearance" ||
        arguments[1].toString() != "color-scheme")
      return;
    portal = appearanceFromScheme(unwrap(arguments[2]).toUInt());
    recompute();
  }

 private:
  void listen(QDBusConnection& bus) {
    bus.connect(portalService, portalPath, portalSettings, "SettingChanged", "ssv", this,
                SLOT(settingChanged(QDBusMessage)));
    // Only ask a portal that already runs: starting one could hold up the first window.
    if (!bus.interface() || !bus.interface()->isServiceRegistered(portalService)) return;
    QDBusMessage read =
        QDBusMessage::createMethodCall(portalService, portalPath, portalSettings, "Read");
    read << QString("org.freedesktop.appearance") << QString("color-scheme");
    const QDBusMessage reply = bus.call(read, QDBus::Block, 1000);
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
      portal = appearanceFromScheme(unwrap(reply.arguments().first()).toUInt());
  }

  std::optional<QDBusConnection> followed;
};

namespace {

appearance& system() {
  static appearance instance;
  return instance;
}

QColor parseHex(std::string_view hex) {
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  if (hex.size() != 7 || hex[0] != '#') return {};
  int channels[3];
  for (int i = 0; i < 3; ++i) {
    const int high = digit(hex[1 + 2 * i]), low = digit(hex[2 + 2 * i]);
    if (high < 0 || low < 0) return {};
    channels[i] = high * 16 + low;
  }
  return QColor(channels[0], channels[1], channels[2]);
}

}  // namespace

// ---- colours -------------------------------------------------------------------------------

QColor color::current() const { return in(desktop::dark().value()); }

color colors(std::string_view light, std::string_view darkHex) {
  const QColor l = parseHex(light), d = parseHex(darkHex);
  if (!l.isValid() || !d.isValid()) {
    std::fprintf(stderr, "colors: not a #rrggbb pair: \"%.*s\", \"%.*s\"\n", int(light.size()),
                 light.data(), int(darkHex.size()), darkHex.data());
    std::abort();
  }
  return {l, d};
}

const Theme& theme() {
  static const Theme instance{
      .surface = colors("#ffffff", "#0d0d0d"),
      .canvas = colors("#f2f3f8", "#17171b"),
      .text = colors("#1e2130", "#e6e6e6"),
      .secondaryText = colors("#565c70", "#b4b4b4"),
      .mutedText = colors("#72788a", "#8f8f8f"),
      .border = colors("#e3e3e3", "#38383c"),
      .divider = colors("#e7e8ef", "#29292c"),
      .accent = colors("#6244e8", "#927cfa"),
      .accentHover = colors("#7359eb", "#a28efc"),
      .accentSoft = colors("#f1eeff", "#272139"),
      .neutralFill = colors("#efeff1", "#353538"),
  };
  return instance;
}

const QProperty<bool>& dark() { return system().isDark; }

void followPortal(const QDBusConnection& bus) { system().follow(bus); }

void forceAppearance(std::optional<bool> darkAppearance) {
  system().forced = darkAppearance;
  system().recompute();
}

std::optional<bool> appearanceFromScheme(unsigned scheme) {
  if (scheme == 1) return true;
  if (scheme == 2) return false;
  return std::nullopt;
}

void applyStudioFont() {
  QFont font = QApplication::font();
  QStringList families{font.family()};
  // Without the simplified-Chinese face named first, Qt may pick the Japanese one of a
  // Noto CJK collection.
  if (QFontDatabase::hasFamily("Noto Sans CJK SC")) families << "Noto Sans CJK SC";
  families << "WenQuanYi Micro Hei";
  font.setFamilies(families);
  QApplication::setFont(font);
}

}  // namespace desktop

#include "theme.moc"
