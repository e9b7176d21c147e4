// studio.cpp: the studio's state and actions.
#include "internal/desktop/studio.h"

#include <sys/stat.h>

#include <QClipboard>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QInputDialog>
#include <QMimeData>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "internal/desktop/afterpaint.h"
#include "internal/desktop/figure.h"
#include "internal/desktop/opener.h"
#include "internal/desktop/picture.h"
#include "internal/desktop/raster/chart.h"
#include "internal/heatmap/embed.h"
#include "internal/heatmap/file.h"
#include "internal/heatmap/settingsfile.h"
#include "internal/heatmap/svg.h"
#include "internal/heatmap/table.h"

namespace desktop {

namespace {

std::string utf8(const QString& text) { return text.toStdString(); }

// A chosen path without extension gets `ext`; the name made so must not exist yet, since
// the dialog asked about replacing only the name as typed.
[[nodiscard]] std::expected<QString, heatmap::Error> withExtension(QString path, const char* ext) {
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

// An export must never take the place of the data it was made from, and a target that can
// never be written is refused before the file is drawn.
[[nodiscard]] std::expected<void, heatmap::Error> writableTarget(const std::string& path,
                                                                 const std::string& source) {
  if (auto allowed = heatmap::notTheInput(path, source); !allowed) return allowed;
  return heatmap::checkTarget(path);
}

notice failed(const heatmap::Error& error) {
  return notice{.message = QString::fromStdString(error.Message), .saved = {}, .failed = true};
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
  system.saveSVG = [](QWidget* parent,
                      const QString& proposed) -> std::expected<QString, heatmap::Error> {
    return QFileDialog::getSaveFileName(parent, "导出 SVG", proposed, "SVG 图形 (*.svg)");
  };
  system.saveTIFF = [](QWidget* parent,
                       const QString& proposed) -> std::expected<QString, heatmap::Error> {
    return QFileDialog::getSaveFileName(parent, "导出 TIFF 图片", proposed,
                                        "TIFF 图片 (*.tif *.tiff)");
  };
  system.openJSON = [](QWidget* parent) -> std::expected<QStringList, heatmap::Error> {
    QString path =
        QFileDialog::getOpenFileName(parent, "载入绘图设置", QString(), "绘图设置 (*.json)");
    if (path.isEmpty()) return QStringList{};
    return QStringList{path};
  };
  system.saveJSON = [](QWidget* parent,
                       const QString& proposed) -> std::expected<QString, heatmap::Error> {
    return QFileDialog::getSaveFileName(parent, "保存绘图设置", proposed, "绘图设置 (*.json)");
  };
  system.saveCSV = [](QWidget* parent,
                      const QString& proposed) -> std::expected<QString, heatmap::Error> {
    return QFileDialog::getSaveFileName(parent, "导出聚类分组", proposed, "CSV 文件 (*.csv)");
  };
  system.openUrl = [](const QUrl& url, auto done) { openInBrowser(url, std::move(done)); };
  system.showInFolder = showInFileManager;
  system.askNames = [](QWidget* parent) -> std::expected<QString, heatmap::Error> {
    bool ok = false;
    const QString text = QInputDialog::getMultiLineText(
        parent, "粘贴行名", "每行一个行名，或以逗号分隔：", QString(), &ok);
    return ok ? text : QString();
  };
  return system;
}

QString extension(const QString& path) {
  // The engine's rule; '.', '/' and '\\' never occur inside a longer UTF-8 sequence.
  return QString::fromStdString(std::string(heatmap::extension(utf8(path))));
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
  s->settings = defaults;
  s->system = std::move(system);
  // The studio's own rule, window or not: the shown chart follows the settings. The layout,
  // and the chart's paint after it, are the slow part of a change: they wait until the
  // control that made it has shown its new state.
  studio* raw = s.get();
  s->relayoutSoon_ = std::make_unique<afterRepaint>(nullptr, [raw] { raw->relayout(); });
  s->settingsWatch_ = s->settings.addNotifier([raw] { raw->relayoutSoon_->request(); });
  return s;
}

namespace {

// Where every job's posts go: one object on the UI thread that is never deleted. A job's last
// holder may be a post that the application discards as it ends (under Qt's lock of the post
// lists), or a thread that ends after the application; neither may then touch Qt.
QObject* mailbox() {
  static QObject* const box = new QObject;
  return box;
}

}  // namespace

job::job(studio& owner, bool cancellable)
    : cancellable(cancellable), owner_(&owner), mailbox_(mailbox()) {}

void job::post(std::function<void(studio&)> fn) {
  QMetaObject::invokeMethod(
      mailbox_,
      [self = shared_from_this(), fn = std::move(fn)] {
        if (!self->abandoned_) fn(*self->owner_);
      },
      Qt::QueuedConnection);
}

void job::progress(double fraction) {
  const int percent = std::clamp(int(fraction * 100), 0, 100);
  if (percent == lastPercent_) return;
  lastPercent_ = percent;
  percent_ = percent;
  // While one post is on its way, it takes the newest percent along; the UI thread hears each
  // change at most once and never falls behind a fast worker.
  if (percentPosted_.exchange(true)) return;
  post([self = shared_from_this()](studio& s) {
    self->percentPosted_ = false;
    s.progress = self->percent_.load();
  });
}

studio::~studio() {
  // Nothing of an action may reach the studio once it is gone, and no action may hold up its
  // end: each is cancelled and no longer waited for, then given a moment to stop, in which a
  // dialog it asks for is answered as cancelled. One blocked in the kernel is left behind.
  if (running_) {
    abandon(*running_);
    abandoned_.push_back(std::move(running_));
  }
  const QDeadlineTimer deadline(300);
  for (const std::weak_ptr<job>& left : abandoned_) {
    for (;;) {
      const std::shared_ptr<job> j = left.lock();
      if (!j || j->ended_ || deadline.hasExpired()) break;
      QCoreApplication::sendPostedEvents(j->mailbox_, QEvent::MetaCall);
      QThread::msleep(1);
    }
  }
}

void studio::abandon(job& j) {
  j.cancel = true;
  j.abandoned_ = true;
}

void studio::start(std::string_view busyText, std::function<std::function<void()>(job&)> work,
                   bool cancellable) {
  if (locked()) return;
  // The job first: the views that `busy` rebuilds ask whether it can be cancelled.
  running_ = std::shared_ptr<job>(new job(*this, cancellable));
  progress = 0;
  busy = QString::fromUtf8(busyText.data(), qsizetype(busyText.size()));
  status = notice{};
  std::function<void()> task = [j = running_, work = std::move(work)]() mutable {
    std::function<void()> finish = work(*j);
    j->post([finish = std::move(finish)](studio& s) {
      s.running_.reset();
      s.busy = QString();
      if (finish) finish();
    });
    work = nullptr;  // what it captured goes before the job counts as ended
    j->ended_ = true;
  };
  if (startTask()(task)) return;
  // Under a limit on threads (a process cap, a container's) the action still runs, here: the
  // window does not answer meanwhile, which beats an action that cannot be done at all.
  task();
}

namespace {

bool startThread(std::function<void()>& task) {
  try {
    // Detached: the studio waits for the post-back, never for the thread.
    std::thread(task).detach();
  } catch (const std::system_error&) {
    return false;
  }
  task = nullptr;  // the thread's copy is the one that runs
  return true;
}

}  // namespace

taskStarter& startTask() {
  static taskStarter starter = startThread;
  return starter;
}

void studio::start(std::string_view busyText, std::function<std::function<void()>()> work) {
  start(busyText, [work = std::move(work)](job&) { return work(); });
}

bool studio::cancellable() const { return locked() && running_ && running_->cancellable; }

void studio::cancel() {
  if (!running_ || !running_->cancellable) return;
  std::erase_if(abandoned_, [](const std::weak_ptr<job>& j) { return j.expired(); });
  abandon(*running_);
  abandoned_.push_back(std::move(running_));
  busy = QString();
  status = notice{};
}

void studio::report(const heatmap::Error& error) {
  if (error.Kind == heatmap::ErrorKind::Cancelled) return;  // whoever cancelled knows
  status = failed(error);
}

void studio::pickCSV() {
  start(busyPicking, [this](job& j) -> std::function<void()> {
    auto chosen = j.onUiThread<std::expected<QStringList, heatmap::Error>>(
        [](studio& s) { return s.system.openCSV(s.window); });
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
  const QString ext = extension(paths.first());
  if (ext.compare(".csv", Qt::CaseInsensitive) == 0) {
    open(paths.first());
  } else if (ext.compare(".json", Qt::CaseInsensitive) == 0) {
    loadSettings(paths.first());
  } else {
    report(heatmap::Error("请选择 CSV 文件。"));
  }
}

void studio::open(const QString& path) {
  settingsLaidOut();
  load(path, laidOut(), notice{});
}

void studio::settingsLaidOut() { relayoutSoon_->runNow(); }

heatmap::Settings studio::laidOut() const { return chart.valueBypassingBindings()->Requested; }

void studio::load(const QString& path, const heatmap::Settings& wanted, notice success) {
  // The chosen rows are rows of the shown data set; another file starts with none.
  heatmap::Settings settings = wanted;
  if (utf8(path) != doc.valueBypassingBindings()->Source) settings.Chosen.clear();
  const heatmap::OpenOptions reading = openOptions;
  std::shared_ptr<const heatmap::Document> builtIn = sample;
  auto work = [this, path, settings, reading, builtIn, success](job& j) -> std::function<void()> {
    std::shared_ptr<const heatmap::Document> document = builtIn;
    if (!path.isEmpty()) {
      heatmap::OpenOptions watched = reading;
      watched.Cancel = &j.cancel;
      // A caller's own listener, if any, hears the same.
      watched.Progress = [&j, also = reading.Progress](double fraction) {
        j.progress(fraction);
        if (also) also(fraction);
      };
      auto opened = heatmap::Open(utf8(path), watched);
      if (!opened) return [this, error = opened.error()] { report(error); };
      document = *opened;
    }
    auto laid = document->Layout(settings, {.Cancel = &j.cancel, .Threads = paintThreads()});
    if (!laid) {
      // A file whose row names are too long is offered again at the largest size that fits,
      // if the studio offers that size.
      const heatmap::Error& error = laid.error();
      const int smaller = error.Kind == heatmap::ErrorKind::RowNamesTooLong && !path.isEmpty() &&
                                  error.FittingRowLabelSize >= smallestRowLabelSize
                              ? error.FittingRowLabelSize
                              : 0;
      return [this, error, path, smaller] {
        if (error.Kind == heatmap::ErrorKind::Cancelled) return;
        notice failure = failed(error);
        if (smaller > 0) {
          failure.retry = path;
          failure.retrySize = smaller;
        }
        status = failure;
      };
    }
    return [this, document, laid = *laid, success] {
      doc = document;
      chart = laid;
      if (this->settings.valueBypassingBindings().Chosen != laid->Requested.Chosen) {
        heatmap::Settings shown = this->settings.valueBypassingBindings();
        shown.Chosen = laid->Requested.Chosen;
        this->settings = shown;  // the chosen rows as laid out: nothing to lay out again
      }
      view.reset();
      status = success;
    };
  };
  start(busyOpening, std::move(work), true);
}

void studio::shrinkRowLabels(const QString& path, int size) {
  if (locked()) return;
  heatmap::Settings smaller = settings.value();
  smaller.RowLabelSize = size;
  // The panel shows the new size at once, and the shown chart is laid out again with it.
  settings = smaller;
  char text[128];
  std::snprintf(text, sizeof text, "行名较长，已将行名字号调整为 %d pt", size);
  load(path, smaller, notice{.message = QString::fromUtf8(text), .saved = {}});
}

// A choice has no control to paint first, so it is laid out at once: a notice set after it
// (the unknown names) must not be cleared by a layout that comes later.
void studio::choose(const std::vector<int64_t>& rows) {
  if (locked() || rows.empty()) return;
  heatmap::Settings next = settings.valueBypassingBindings();
  next.Chosen.insert(next.Chosen.end(), rows.begin(), rows.end());
  std::sort(next.Chosen.begin(), next.Chosen.end());
  next.Chosen.erase(std::unique(next.Chosen.begin(), next.Chosen.end()), next.Chosen.end());
  settings = next;
  settingsLaidOut();
}

void studio::toggleChosen(int64_t row) {
  if (locked()) return;
  heatmap::Settings next = settings.valueBypassingBindings();
  const auto at = std::lower_bound(next.Chosen.begin(), next.Chosen.end(), row);
  if (at != next.Chosen.end() && *at == row) {
    next.Chosen.erase(at);
    settings = next;
    settingsLaidOut();
  } else {
    choose({row});
  }
}

void studio::clearChosen() {
  if (locked() || settings.valueBypassingBindings().Chosen.empty()) return;
  heatmap::Settings next = settings.valueBypassingBindings();
  next.Chosen.clear();
  settings = next;
  settingsLaidOut();
}

void studio::chooseNamed(const QString& text) {
  if (locked()) return;
  const std::vector<std::string>& rows = doc.valueBypassingBindings()->matrix->Rows;
  std::unordered_map<std::string, std::vector<int64_t>> byName;
  for (size_t i = 0; i < rows.size(); ++i) {
    byName[QString::fromStdString(rows[i]).toCaseFolded().toStdString()].push_back(int64_t(i));
  }
  std::vector<int64_t> found;
  int missing = 0;
  static const QRegularExpression separators("[,，\\r\\n]");
  for (const QString& part : text.split(separators, Qt::SkipEmptyParts)) {
    const QString name = part.trimmed();
    if (name.isEmpty()) continue;
    const auto hit = byName.find(name.toCaseFolded().toStdString());
    if (hit == byName.end()) {
      ++missing;
      continue;
    }
    found.insert(found.end(), hit->second.begin(), hit->second.end());
  }
  choose(found);
  if (missing > 0) {
    status =
        notice{.message = QString("%1 个行名未找到").arg(missing), .saved = {}, .failed = true};
  }
}

void studio::pasteNames() {
  if (locked() || !system.askNames) return;
  auto text = system.askNames(window);
  if (!text) {
    report(text.error());
    return;
  }
  if (!text->isEmpty()) chooseNamed(*text);
}

void studio::relayout() {
  // Untracked: a change made while some effect runs must not make that effect follow these.
  const heatmap::Settings wanted = settings.valueBypassingBindings();
  // Back at the settings of the shown chart, as after a refused change: nothing to do.
  if (wanted == laidOut()) return;
  // On every core the paint may use: the chart waits for it.
  auto laid = doc.valueBypassingBindings()->Layout(wanted, {.Threads = paintThreads()});
  if (!laid) {
    report(laid.error());
    return;
  }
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
  start(format.busy, [this, proposed, format](job& j) -> std::function<void()> {
    auto chosen = j.onUiThread<std::expected<QString, heatmap::Error>>(
        [proposed, &format](studio& s) { return (s.system.*format.dialog)(s.window, proposed); });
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
  settingsLaidOut();
  const std::shared_ptr<const heatmap::Chart> written = chart.value();
  exportAs({.busy = busyExporting,
            .dialog = &platform::savePDF,
            .nameSuffix = "-heatmap",
            .extension = ".pdf",
            .write = [written](const std::string& path) { return written->SavePDF(path); }});
}

void studio::exportClusters() {
  settingsLaidOut();
  const std::shared_ptr<const heatmap::Document> shown = doc.value();
  const bool tree = chart.value()->Settings.Tree;
  const int64_t groups = chart.value()->Settings.Groups;
  exportAs({.busy = busyExportingTable,
            .dialog = &platform::saveCSV,
            .nameSuffix = "-clusters",
            .extension = ".csv",
            .write = [shown, tree,
                      groups](const std::string& path) -> std::expected<void, heatmap::Error> {
              auto allowed = writableTarget(path, shown->Source);
              if (!allowed) return allowed;
              return heatmap::replaceFile(path, heatmap::clusterTable(*shown, tree, groups));
            }});
}

void studio::exportPNG() {
  settingsLaidOut();
  const std::shared_ptr<const heatmap::Chart> drawn = chart.value();
  const int dpi = figureDpi;
  exportAs({.busy = busyExportingImage,
            .dialog = &platform::savePNG,
            .nameSuffix = "",
            .extension = ".png",
            .write = [drawn, dpi](const std::string& path) -> std::expected<void, heatmap::Error> {
              auto allowed = writableTarget(path, drawn->source);
              if (!allowed) return allowed;
              // Drawn here, on the background task, into an image of its own.
              return saveFigure(*drawn, path, figureFormat::png, dpi);
            }});
}

void studio::exportTIFF() {
  settingsLaidOut();
  const std::shared_ptr<const heatmap::Chart> drawn = chart.value();
  const int dpi = figureDpi;
  exportAs({.busy = busyExportingTIFF,
            .dialog = &platform::saveTIFF,
            .nameSuffix = "",
            .extension = ".tif",
            .write = [drawn, dpi](const std::string& path) {
              return saveFigure(*drawn, path, figureFormat::tiff, dpi);
            }});
}

void studio::exportSVG() {
  settingsLaidOut();
  const std::shared_ptr<const heatmap::Chart> written = chart.value();
  exportAs({.busy = busyExportingSVG,
            .dialog = &platform::saveSVG,
            .nameSuffix = "-heatmap",
            .extension = ".svg",
            .write = [written](const std::string& path) { return SaveSVG(*written, path); }});
}

void studio::exportEmbeddedPDF() {
  settingsLaidOut();
  const std::shared_ptr<const heatmap::Chart> written = chart.value();
  exportAs(
      {.busy = busyExporting,
       .dialog = &platform::savePDF,
       .nameSuffix = "-heatmap",
       .extension = ".pdf",
       .write = [written](const std::string& path) { return SaveEmbeddedPDF(*written, path); }});
}

void studio::copyImage() {
  settingsLaidOut();
  const std::shared_ptr<const heatmap::Chart> drawn = chart.value();
  const int dpi = figureDpi;
  start(busyCopying, [this, drawn, dpi]() -> std::function<void()> {
    auto image = figureImage(*drawn, dpi);
    if (!image) return [this, error = image.error()] { report(error); };
    auto png = pngBytes(*image);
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

void studio::saveSettings() {
  settingsLaidOut();
  const heatmap::Settings shown = laidOut();
  // The chosen rows by name: the same names choose them in another file of the same rows.
  const std::vector<std::string> names =
      heatmap::chosenNames(doc.value()->matrix->Rows, shown.Chosen);
  exportAs({.busy = busySavingSettings,
            .dialog = &platform::saveJSON,
            .nameSuffix = "-settings",
            .extension = ".json",
            .write = [shown, names](const std::string& path) {
              return heatmap::saveSettings(shown, names, path);
            }});
}

void studio::pickSettings() {
  start(busyLoadingSettings, [this](job& j) -> std::function<void()> {
    auto chosen = j.onUiThread<std::expected<QStringList, heatmap::Error>>(
        [](studio& s) { return s.system.openJSON(s.window); });
    if (!chosen) return [this, error = chosen.error()] { report(error); };
    if (chosen->isEmpty()) return {};
    auto read = heatmap::readSettings(utf8(chosen->first()));
    if (!read) return [this, error = read.error()] { report(error); };
    return [this, read = *read] { applySettings(read); };
  });
}

void studio::loadSettings(const QString& path) {
  start(busyLoadingSettings, [this, path]() -> std::function<void()> {
    auto read = heatmap::readSettings(utf8(path));
    if (!read) return [this, error = read.error()] { report(error); };
    return [this, read = *read] { applySettings(read); };
  });
}

void studio::applySettings(const heatmap::settingsFile& read) {
  std::vector<std::string> missing;
  heatmap::Settings next = read.settings;
  next.Chosen =
      heatmap::namedRows(doc.valueBypassingBindings()->matrix->Rows, read.labels, &missing);
  settings = next;
  settingsLaidOut();
  if (!missing.empty()) {
    status = notice{
        .message = QString("%1 个行名未找到").arg(missing.size()), .saved = {}, .failed = true};
  }
}

QString studio::renderCommand() {
  settingsLaidOut();
  const std::string& source = doc.valueBypassingBindings()->Source;
  if (source.empty()) return {};
  return QString::fromStdString(heatmap::renderCommand(
      laidOut(), heatmap::chosenNames(doc.value()->matrix->Rows, laidOut().Chosen), source,
      utf8(besideSource("-heatmap.pdf"))));
}

void studio::copyCommand() {
  const QString command = renderCommand();
  if (command.isEmpty()) return;
  QGuiApplication::clipboard()->setText(command);
  status = notice{.message = "已复制命令", .saved = {}, .failed = false};
}

void studio::openSource(const QUrl& url) {
  system.openUrl(
      url, [self = std::weak_ptr<studio*>(self_)](std::expected<void, heatmap::Error> opened) {
        const std::shared_ptr<studio*> s = self.lock();
        if (s && !opened) (*s)->report(heatmap::Error("无法打开来源页面：", opened.error()));
      });
}

}  // namespace desktop
