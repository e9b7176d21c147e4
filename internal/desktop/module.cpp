// module.cpp: the studio's entry: the application, its one window and the event loop, behind
// a C interface so that the program needs nothing of Qt to call it.
#include <QApplication>
#include <QGuiApplication>
#include <cstddef>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "internal/desktop/display.h"
#include "internal/desktop/figure.h"
#include "internal/desktop/studio.h"
#include "internal/desktop/theme.h"
#include "internal/desktop/tooltip.h"
#include "internal/desktop/translations.h"
#include "internal/desktop/ui.h"
#include "internal/heatmap/cluster.h"
#include "internal/heatmap/error.h"

namespace desktop {
namespace {

// Makes the application and its window and runs until it closes.
[[nodiscard]] std::expected<void, heatmap::Error> Run(std::string_view sample, int argc,
                                                      char** argv) {
  if (auto ready = prepareDisplay(); !ready) return std::unexpected(std::move(ready.error()));
  // Files are opened one after another: the next one of the same or fewer rows clusters in
  // the last one's distance memory instead of faulting in fresh pages.
  heatmap::keepTriangleMemory(true);
  QApplication app(argc, argv);
  presentApplication();
  loadToolkitTranslations();
  auto made = studio::make(sample, systemPlatform());
  if (!made) return std::unexpected(std::move(made.error()));
  std::unique_ptr<studio> s = std::move(*made);
  QApplication::setApplicationName("SpindrelGUI");
  applyStudioFont();
  // The theme's colours are made before any window, so a pair that does not parse stops the
  // program at start-up rather than when some view is first built.
  (void)theme();
  themeTooltips();

  std::unique_ptr<QWidget> window;
  QMetaObject::invokeMethod(
      &app,
      [&] {
        window = makeWindow(*s);
        s->window = window.get();
        window->show();
      },
      Qt::QueuedConnection);
  const int result = app.exec();
  window.reset();
  s.reset();
  if (result != 0) return std::unexpected(heatmap::Error("the event loop ended with an error"));
  return {};
}

}  // namespace
}  // namespace desktop

// Runs the studio with the sample bytes. Returns 0 when it ends normally; otherwise stores
// the error's text in *error (a std::string owned by the caller) and returns 1.
extern "C" __attribute__((visibility("default"))) int spindrelRunStudio(const char* sample,
                                                                        size_t size, int argc,
                                                                        char** argv, void* error) {
  auto ran = desktop::Run(std::string_view(sample, size), argc, argv);
  if (ran) return 0;
  *static_cast<std::string*>(error) = ran.error().Message;
  return 1;
}

// For a command that draws PNG and TIFF figures without a window: the toolkit on its offscreen
// platform, its own messages kept off the command's error stream. Called on the main thread
// before any figure, once; spindrelEndFigures ends it.
extern "C" __attribute__((visibility("default"))) void spindrelStartFigures() {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  static int argc = 1;
  static char name[] = "spindrel-render";
  static char* argv[] = {name, nullptr};
  new QGuiApplication(argc, argv);
}

extern "C" __attribute__((visibility("default"))) void spindrelEndFigures() {
  delete QGuiApplication::instance();
}

// desktop::saveFigure of a heatmap::Chart made by the caller's copy of the engine, of the same
// build. Returns 0, or 1 with the error's text in *error (a std::string owned by the caller).
// Safe on any thread once the figures have started.
extern "C" __attribute__((visibility("default"))) int spindrelSaveFigure(const void* chart,
                                                                         const char* path,
                                                                         size_t size, int tiff,
                                                                         int dpi, void* error) {
  auto saved =
      desktop::saveFigure(*static_cast<const heatmap::Chart*>(chart), std::string_view(path, size),
                          tiff ? desktop::figureFormat::tiff : desktop::figureFormat::png, dpi);
  if (saved) return 0;
  *static_cast<std::string*>(error) = saved.error().Message;
  return 1;
}
