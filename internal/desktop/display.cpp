// display.cpp: the display check, the guard around Qt's platform start and the window's
// identity.
#include "internal/desktop/display.h"

#include <unistd.h>

#include <QByteArray>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QString>
#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "internal/desktop/mark.h"

namespace desktop {

namespace {

struct heldMessage {
  QtMsgType type;
  std::string category, file, function;
  int line;
  QString text;
};

// Set before the handler is installed and cleared after it is replaced; any thread may log.
std::atomic<QtMessageHandler> previousHandler = nullptr;
// The thread that makes the application, and the messages it logs meanwhile; only that
// thread touches them. Other threads' messages pass on at once.
std::thread::id holder;
std::vector<heldMessage> held;

// Qt reports a platform that cannot start as a fatal message and then aborts; the studio
// ends with its own message and status 1 instead. Nothing else is fatal while the
// application is made, and the warnings that precede the failure only repeat it.
void platformHandler(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtFatalMsg) {
    const std::string line = std::string(noDisplayMessage) + "\n";
    // Failures writing to standard error are deliberately ignored.
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
    std::_Exit(1);
  }
  if (std::this_thread::get_id() == holder && context.category &&
      std::string_view(context.category).starts_with("qt.qpa")) {
    held.push_back({type, context.category, context.file ? context.file : "",
                    context.function ? context.function : "", context.line, text});
    return;
  }
  previousHandler.load()(type, context, text);
}

}  // namespace

bool displayAvailable(std::string_view platform, std::string_view display,
                      std::string_view wayland) {
  if (platform.empty()) return !display.empty() || !wayland.empty();
  while (!platform.empty()) {
    const size_t end = platform.find(';');
    std::string_view name = platform.substr(0, end);
    platform = end == std::string_view::npos ? std::string_view() : platform.substr(end + 1);
    name = name.substr(0, name.find(':'));
    if (name == "xcb") {
      if (!display.empty()) return true;
    } else if (name.starts_with("wayland")) {
      if (!wayland.empty()) return true;
    } else if (!name.empty()) {
      return true;
    }
  }
  return false;
}

std::expected<void, heatmap::Error> prepareDisplay() {
  const QByteArray platform = qgetenv("QT_QPA_PLATFORM"), display = qgetenv("DISPLAY"),
                   wayland = qgetenv("WAYLAND_DISPLAY");
  if (!displayAvailable(std::string_view(platform.constData(), platform.size()),
                        std::string_view(display.constData(), display.size()),
                        std::string_view(wayland.constData(), wayland.size()))) {
    return std::unexpected(heatmap::Error(std::string(noDisplayMessage)));
  }
  holder = std::this_thread::get_id();
  previousHandler = qInstallMessageHandler(nullptr);
  qInstallMessageHandler(platformHandler);
  return {};
}

void presentApplication() {
  if (const QtMessageHandler previous = previousHandler.load()) {
    qInstallMessageHandler(previous);
    for (const heldMessage& m : held) {
      const QMessageLogContext context(m.file.c_str(), m.line, m.function.c_str(),
                                       m.category.c_str());
      previous(m.type, context, m.text);
    }
    held.clear();
    previousHandler = nullptr;
  }
  QGuiApplication::setDesktopFileName(QString::fromUtf8(appId.data(), qsizetype(appId.size())));
  QGuiApplication::setWindowIcon(markIcon());
}

QIcon markIcon() {
  QIcon icon;
  for (int side : {16, 24, 32, 48, 64, 128, 256}) {
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    drawMark(painter, QRectF(0, 0, side, side));
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace desktop
