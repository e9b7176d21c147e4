// studio.cpp: the studio's state and actions.
#include "internal/desktop/studio.h"

#include <sys/stat.h>

#include <QClipboard>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>
#include <QThread>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <utility>

#include "internal/desktop/picture.h"
#include "internal/desktop/readout.h"
#include "internal/heatmap/file.h"

namespace desktop {

namespace {

std::string utf8(const QString& text) { return text.toStdString(); }

// A chosen path without extension gets `ext`; the name made so must not exist yet, since
// the dialog asked about replacing only the name as typed.
std::expected<QString, heatmap::Error> withExtension(QString path, const char* ext) {
  if (!extension(path).isEmpty()) return path;
  path += ext;
  const std::string local = utf8(path);
  struct stat info;
  if (::stat(local.c_str(), &info) == 0) {
    return std::unexpected(heatmap::Error(std::string("文件已存在，请在保存窗口中输入完整的 ") +
                                          ext + " 文件名以确认替换。"));
  }
  if (errno != ENOENT) return std::unexpected(heatmap::systemError("stat", local, errno));
  return path;
}

// An export must never take the place of the data it was made from.
std::expected<void, heatmap::Error> notTheInput(const std::string& path,
                                                const std::string& source) {
  auto same = heatmap::sameExistingFile(path, source);
  if (!same) return std::unexpected(same.error());
  if (*same) return std::unexpected(heatmap::Error("输出文件不能覆盖输入文件。"));
  return {};
}

notice failed(const heatmap::Error& error) {
  return notice{.message = QString::fromStdString(error.Message), .saved = {}, .failed = true};
}

// The largest whole size below the one tried, down to the smallest the studio offers, at
// which the document's row names would fit; 0 when none does or the names were not the cause.
int smallerRowLabelSize(const heatmap::Document& doc, const heatmap::Settings& tried) {
  if (!tried.RowLabels) return 0;
  const double widest = heatmap::widestName(doc.matrix->Rows);
  if (heatmap::rowNamesFit(widest, tried.RowLabelSize)) return 0;
  for (int size = int(std::ceil(tried.RowLabelSize)) - 1; size >= smallestRowLabelSize; --size) {
    if (heatmap::rowNamesFit(widest, size)) return size;
  }
  return 0;
}

notice exported(const QString& path) {
  return notice{.message = "已导出 " + path, .saved = path, .failed = false};
}

// Shows `path` selected in the file manager over the freedesktop interface; without a bus or
// a file manager that answers, opens the folder instead.
void showInFileManager(const QString& path) {
  const QString folder = QFileInfo(path).absolutePath();
  auto openFolder = [folder] { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); };
#if defined(Q_OS_WIN)
  QProcess::startDetached("explorer.exe", {"/select,", QDir::toNativeSeparators(path)});
#elif defined(Q_OS_MACOS)
  QProcess::startDetached("open", {"-R", path});
#else
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    openFolder();
    return;
  }
  QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1",
                                                     "/org/freedesktop/FileManager1",
                                                     "org.freedesktop.FileManager1", "ShowItems");
  call << QStringList{QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString()}
       << QString();
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, openFolder] {
    if (watcher->isError()) openFolder();
    watcher->deleteLater();
  });
#endif
}

}  // namespace

platform systemPlatform() {
  platform system;
  system.openCSV = [](QWidget* parent) -> std::expected<QStringList, heatmap::Error> {
    QString path = QFileDialog::getOpenFileName(parent, "导入 CSV", QString(), "CSV 文件 (*.csv)");
    if (path.isEmpty()) return QStringList{};
    return QStringList{path};
  };
  system.savePDF = [](QWidget* parent,
                      const QString& proposed) -> std::expected<QString, heatmap::Error> {
    return QFileDialog::getSaveFileName(parent, "导出环形热图", proposed, "PDF 文档 (*.pdf)");
  };
  system.savePNG = [](QWidget* parent,
                      const QString& proposed) -> std::expected<QString, heatmap::Error> {
    return QFileDialog::getSaveFileName(parent, "导出 PNG 图片", proposed, "PNG 图片 (*.png)");
  };
  system.saveCSV = [](QWidget* parent,
                      const QString& proposed) -> std::expected<QString, heatmap::Error> {
    return QFileDialog::getSaveFileName(parent, "导出聚类分组", proposed, "CSV 文件 (*.csv)");
  };
  system.openUrl = [](const QUrl& url) -> std::expected<void, heatmap::Error> {
    if (!QDesktopServices::openUrl(url)) {
      return std::unexpected(heatmap::Error("no application opens " + utf8(url.toString())));
    }
    return {};
  };
  system.showInFolder = showInFileManager;
  return system;
}

QString extension(const QString& path) {
  for (qsizetype i = path.size() - 1; i >= 0; --i) {
    const QChar c = path[i];
    if (c == '.') return path.mid(i);
    if (c == '/' || c == '\\') break;
  }
  return {};
}

QString baseName(const QString& path) {
  const qsizetype cut = std::max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  QString name = path.mid(cut + 1);
  // "C:data.csv" names data.csv on the drive's current folder.
  if (cut < 0 && name.size() >= 2 && name[1] == ':' && name[0].isLetter()) name = name.mid(2);
  return name;
}

std::expected<std::unique_ptr<studio>, heatmap::Error> studio::make(std::string_view sample,
                                                                    platform system) {
  auto parsed = heatmap::Parse(sample);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  const heatmap::Settings defaults{};
  auto chart = (*parsed)->Layout(defaults);
  if (!chart) return std::unexpected(std::move(chart.error()));

  std::unique_ptr<studio> s(new studio());
  s->sample = *parsed;
  s->doc = *parsed;
  s->chart = *chart;
  s->options = defaults;
  s->settings = defaults;
  s->system = std::move(system);
  // One action at a time; a second thread would only ever sit idle.
  s->pool_.setMaxThreadCount(1);
  return s;
}

studio::~studio() {
  // The post-backs go to `context_`; no task may outlive it. A task may be waiting for this
  // thread to show its dialog: it is answered as if cancelled, and its post-back is dropped,
  // so that nothing opens or runs once the window is gone.
  closing_ = true;
  while (!pool_.waitForDone(10)) QCoreApplication::sendPostedEvents(&context_, QEvent::MetaCall);
}

void studio::post(std::function<void()> fn) {
  QMetaObject::invokeMethod(&context_, std::move(fn), Qt::QueuedConnection);
}

template <typename T>
T studio::onUiThread(std::function<T()> fn) {
  if (QThread::currentThread() == context_.thread()) return fn();
  T result{std::unexpected(heatmap::Error(""))};
  QMetaObject::invokeMethod(
      &context_, [&] { result = closing_ ? T{} : fn(); }, Qt::BlockingQueuedConnection);
  return result;
}

void studio::start(std::string_view busyText, std::function<std::function<void()>()> work) {
  if (locked()) return;
  busy = QString::fromUtf8(busyText.data(), qsizetype(busyText.size()));
  status = notice{};
  pool_.start([this, work = std::move(work)] {
    std::function<void()> finish = work();
    post([this, finish = std::move(finish)] {
      if (closing_) return;
      busy = QString();
      if (finish) finish();
    });
  });
}

void studio::report(const heatmap::Error& error) { status = failed(error); }

void studio::pickCSV() {
  start(busyPicking, [this]() -> std::function<void()> {
    auto chosen = onUiThread<std::expected<QStringList, heatmap::Error>>(
        [this] { return system.openCSV(window); });
    return [this, chosen = std::move(chosen)] {
      if (!chosen) {
        report(chosen.error());
      } else if (!chosen->isEmpty()) {
        open(chosen->first());
      }
    };
  });
}

void studio::drop(const QStringList& paths) {
  if (paths.isEmpty()) return;
  if (extension(paths.first()).compare(".csv", Qt::CaseInsensitive) == 0) {
    open(paths.first());
  } else {
    report(heatmap::Error("请选择 CSV 文件。"));
  }
}

void studio::open(const QString& path) { load(path, options, notice{}); }

void studio::load(const QString& path, const heatmap::Settings& settings, notice success) {
  const heatmap::OpenOptions reading = openOptions;
  std::shared_ptr<const heatmap::Document> builtIn = sample;
  start(busyOpening, [this, path, settings, reading, builtIn, success]() -> std::function<void()> {
    std::shared_ptr<const heatmap::Document> document = builtIn;
    if (!path.isEmpty()) {
      auto opened = heatmap::Open(utf8(path), reading);
      if (!opened) return [this, error = opened.error()] { report(error); };
      document = *opened;
    }
    auto laid = document->Layout(settings);
    if (!laid) {
      const int smaller = path.isEmpty() ? 0 : smallerRowLabelSize(*document, settings);
      return [this, error = laid.error(), path, smaller] {
        notice failure = failed(error);
        if (smaller > 0) {
          failure.retry = path;
          failure.retrySize = smaller;
        }
        status = failure;
      };
    }
    return [this, document, laidOut = *laid, settings, success] {
      doc = document;
      chart = laidOut;
      options = settings;
      view.reset();
      status = success;
    };
  });
}

void studio::shrinkRowLabels(const QString& path, int size) {
  if (locked()) return;
  heatmap::Settings smaller = settings.value();
  smaller.RowLabelSize = size;
  // The panel shows the new size at once; its watch lays the shown chart out again with it.
  settings = smaller;
  char text[128];
  std::snprintf(text, sizeof text, "行名较长，已将行名字号调整为 %d pt", size);
  load(path, smaller, notice{.message = QString::fromUtf8(text), .saved = {}});
}

void studio::relayout(const heatmap::Settings& settings) {
  if (settings == options) return;
  auto laid = doc.value()->Layout(settings);
  if (!laid) {
    report(laid.error());
    return;
  }
  options = settings;
  chart = *laid;
  status = notice{};
}

QString studio::fileName() const {
  const std::string& source = doc.value()->Source;
  if (source.empty()) return "demo.csv";
  return baseName(QString::fromStdString(source));
}

QString studio::besideSource(const QString& suffix) const {
  const QString source = QString::fromStdString(doc.value()->Source);
  QString name = fileName();
  name.chop(extension(name).size());
  name += suffix;
  const qsizetype cut = std::max(source.lastIndexOf('/'), source.lastIndexOf('\\'));
  if (cut < 0) return name;  // the sample: the dialog chooses the folder
  return source.left(cut) + QDir::separator() + name;
}

// What tells one export format from another; the flow itself is `exportAs`.
struct studio::exportFormat {
  std::string_view busy;
  platform::saveDialog platform::*dialog;
  const char* nameSuffix;  // appended to the data set's name, less its extension
  const char* extension;   // appended to a chosen path that has none
  // Writes the file on the background task, from what was taken on the UI thread.
  std::function<std::expected<void, heatmap::Error>(const std::string& path)> write;
};

void studio::exportAs(const exportFormat& format) {
  const QString proposed = besideSource(QString(format.nameSuffix) + format.extension);
  start(format.busy, [this, proposed, format]() -> std::function<void()> {
    auto chosen = onUiThread<std::expected<QString, heatmap::Error>>(
        [this, proposed, &format] { return (system.*format.dialog)(window, proposed); });
    if (!chosen) return [this, error = chosen.error()] { report(error); };
    if (chosen->isEmpty()) return {};
    auto completed = withExtension(*chosen, format.extension);
    if (!completed) return [this, error = completed.error()] { report(error); };
    const QString path = *completed;
    auto written = format.write(utf8(path));
    if (!written) return [this, error = written.error()] { report(error); };
    return [this, path] { status = exported(path); };
  });
}

void studio::exportPDF() {
  const std::shared_ptr<const heatmap::Chart> written = chart.value();
  exportAs({.busy = busyExporting,
            .dialog = &platform::savePDF,
            .nameSuffix = "-heatmap",
            .extension = ".pdf",
            .write = [written](const std::string& path) { return written->SavePDF(path); }});
}

void studio::exportClusters() {
  const std::shared_ptr<const heatmap::Document> shown = doc.value();
  const bool tree = chart.value()->Settings.Tree;
  exportAs({.busy = busyExportingTable,
            .dialog = &platform::saveCSV,
            .nameSuffix = "-clusters",
            .extension = ".csv",
            .write = [shown, tree](const std::string& path) -> std::expected<void, heatmap::Error> {
              auto allowed = notTheInput(path, shown->Source);
              if (!allowed) return allowed;
              return heatmap::replaceFile(path, clusterTable(*shown, tree));
            }});
}

void studio::exportPNG() {
  const std::shared_ptr<const heatmap::Chart> drawn = chart.value();
  exportAs({.busy = busyExportingImage,
            .dialog = &platform::savePNG,
            .nameSuffix = "",
            .extension = ".png",
            .write = [drawn](const std::string& path) -> std::expected<void, heatmap::Error> {
              auto allowed = notTheInput(path, drawn->source);
              if (!allowed) return allowed;
              // Drawn here, on the background task, into an image of its own.
              auto bytes = pngBytes(chartImage(*drawn));
              if (!bytes) return std::unexpected(bytes.error());
              return heatmap::replaceFile(path, *bytes);
            }});
}

void studio::copyImage() {
  const std::shared_ptr<const heatmap::Chart> drawn = chart.value();
  start(busyCopying, [this, drawn]() -> std::function<void()> {
    auto png = pngBytes(chartImage(*drawn));
    if (!png) return [this, error = png.error()] { report(error); };
    auto pdf = drawn->pdf();
    if (!pdf) return [this, error = pdf.error()] { report(error); };
    return [this, png = std::move(*png), pdf = std::move(*pdf)] {
      auto* mime = new QMimeData;
      mime->setData("image/png", QByteArray::fromStdString(png));
      mime->setData("application/pdf", QByteArray::fromStdString(pdf));
      QGuiApplication::clipboard()->setMimeData(mime);
      status = notice{.message = "已复制图片", .saved = {}, .failed = false};
    };
  });
}

void studio::openSource(const QUrl& url) {
  auto opened = system.openUrl(url);
  if (!opened) report(heatmap::Error("无法打开来源页面：", opened.error()));
}

}  // namespace desktop
