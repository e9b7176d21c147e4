// studio.h: the studio's state and every action its controls invoke.
#pragma once

#include <QObject>
#include <QPointer>
#include <QProperty>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QUrl>
#include <QWidget>
#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "internal/desktop/viewport.h"
#include "internal/heatmap/chart.h"
#include "internal/heatmap/document.h"
#include "internal/heatmap/error.h"
#include "internal/heatmap/settingsfile.h"

namespace desktop {

class afterRepaint;  // afterpaint.h

// What the status bar reports. Five kinds are made: the empty notice (nothing to report), a
// failure (made by `report`, or by opening a file whose row names are too long), an export
// success (with `saved`), the news that a file opened with its row names made smaller, and
// the news that the chart was copied.
struct notice {
  QString message;
  QString saved;  // full path of the file just written
  bool failed = false;
  // After a file failed to open for the length of its row names: that file, and the largest
  // row-name size at which they fit, offered as a retry; 0 when no size fits.
  QString retry{};  // initialised, so that records listing only the first fields stay complete
  int retrySize = 0;
  friend bool operator==(const notice&, const notice&) = default;
};

// The system's dialogs and shell actions, replaceable so that tests need no real dialog,
// browser or file manager. Dialogs run on the UI thread, modal to `parent`.
struct platform {
  // The chosen paths (empty when cancelled), or the dialog's error.
  std::function<std::expected<QStringList, heatmap::Error>(QWidget* parent)> openCSV;
  // The same for a settings file.
  std::function<std::expected<QStringList, heatmap::Error>(QWidget* parent)> openJSON;
  // A save dialog: the chosen path (empty when cancelled), or the dialog's error.
  using saveDialog = std::function<std::expected<QString, heatmap::Error>(QWidget* parent,
                                                                          const QString& proposed)>;
  saveDialog savePDF;   // the chart
  saveDialog saveCSV;   // the cluster table
  saveDialog savePNG;   // the chart as an image
  saveDialog saveSVG;   // the chart as SVG
  saveDialog saveTIFF;  // the chart as a TIFF image
  saveDialog saveJSON;  // the chart's settings as a settings file
  // Opens a web page in the browser; `done` hears the outcome later, on the UI thread.
  std::function<void(const QUrl& url,
                     std::function<void(std::expected<void, heatmap::Error>)> done)>
      openUrl;
  // The row names to choose, as pasted (empty when cancelled), or the dialog's error.
  std::function<std::expected<QString, heatmap::Error>(QWidget* parent)> askNames;
  // Shows `path` selected in the file manager; reports nothing back.
  std::function<void(const QString& path)> showInFolder;
};

// The real dialogs (Qt's), the default browser and the freedesktop file manager.
platform systemPlatform();

// The extension of `path`: from the last '.' to the end, or empty when a slash, a backslash
// or the start comes first ("a.b/c" has none, "name." has ".").
QString extension(const QString& path);

// The last element of `path` (after the last slash or backslash, drive prefix dropped).
QString baseName(const QString& path);

// The smallest row-name size the studio offers, in points: the settings' own least.
inline constexpr int smallestRowLabelSize = int(heatmap::leastRowLabelSize);

inline constexpr std::string_view busyPicking = "请选择 CSV 文件…";
inline constexpr std::string_view busyOpening = "正在读取数据并计算聚类…";
inline constexpr std::string_view busyExporting = "正在导出 PDF…";
inline constexpr std::string_view busyExportingTable = "正在导出聚类分组 CSV…";
inline constexpr std::string_view busyExportingImage = "正在导出 PNG 图片…";
inline constexpr std::string_view busyCopying = "正在复制图片…";
inline constexpr std::string_view busyExportingSVG = "正在导出 SVG…";
inline constexpr std::string_view busyExportingTIFF = "正在导出 TIFF 图片…";
inline constexpr std::string_view busySavingSettings = "正在保存绘图设置…";
inline constexpr std::string_view busyLoadingSettings = "正在载入绘图设置…";

class studio;

// A running action's share of the studio: its token, its progress and its way back to the UI
// thread. Its thread holds it to the end, which may come after the studio's: a read blocked in
// the kernel is left to end by itself. So the thread sees only this, its own copies and
// immutable documents, and what it sends back reaches the studio only while the studio still
// waits for it.
// How the studio starts an action's background task running `task`, taking it over; false
// when no thread could be started, leaving `task` to the caller. Tests replace it to refuse.
using taskStarter = bool (*)(std::function<void()>& task);
// The one the studio uses; by default a detached std::thread, false on std::system_error.
taskStarter& startTask();

class job : public std::enable_shared_from_this<job> {
 public:
  // Set to stop the work at its next check; the engine's token.
  std::atomic<bool> cancel = false;
  const bool cancellable;  // whether the status line offers to cancel it

  // From the work's thread: `fn` runs on the UI thread, unless the studio has stopped waiting
  // for this job by then.
  void post(std::function<void(studio&)> fn);
  // From the work's thread: runs `fn` on the UI thread and waits for it, as a dialog needs; a
  // job the studio no longer waits for is answered with T{}.
  template <typename T>
  T onUiThread(std::function<T(studio&)> fn);
  // From the work's thread: `fraction` (0..1) of the work is done. The studio's `progress`
  // follows in whole percents, one post at a time however fast this is called.
  void progress(double fraction);

 private:
  friend class studio;
  job(studio& owner, bool cancellable);

  studio* owner_;           // dereferenced on the UI thread only, and only while waited for
  bool abandoned_ = false;  // UI thread only: the studio no longer waits for this job
  std::atomic<bool> ended_ = false;  // the work and everything it captured are gone
  QObject* mailbox_;                 // lives on the UI thread; receives the posts; not owned
  int lastPercent_ = -1;             // the work's thread only
  std::atomic<int> percent_ = 0;
  std::atomic<bool> percentPosted_ = false;  // a post of the percent is on its way
};

template <typename T>
T job::onUiThread(std::function<T(studio&)> fn) {
  // A job that runs on the UI thread itself (no thread could be started for it) asks directly.
  if (QThread::currentThread() == mailbox_->thread()) return abandoned_ ? T{} : fn(*owner_);
  T result{};
  QMetaObject::invokeMethod(
      mailbox_, [&] { result = abandoned_ ? T{} : fn(*owner_); }, Qt::BlockingQueuedConnection);
  return result;
}

// The studio's one state object. Everything here is used on the UI thread only; background
// work sees copies and immutable documents and charts.
class studio {
 public:
  // Parses and lays out the sample; fails with the engine's error.
  [[nodiscard]] static std::expected<std::unique_ptr<studio>, heatmap::Error> make(
      std::string_view sample, platform system);
  ~studio();

  QPointer<QWidget> window;  // parent of the dialogs, once the window exists
  std::shared_ptr<const heatmap::Document> sample;
  QProperty<std::shared_ptr<const heatmap::Document>> doc;
  QProperty<std::shared_ptr<const heatmap::Chart>> chart;
  // The settings the panel shows and edits. A change lays the shown chart out again from the
  // event loop, once the control that made it has painted it (changes until then are one);
  // when that is refused, the chart keeps the settings it was laid out with (`laidOut`).
  QProperty<heatmap::Settings> settings;
  // How open reads files. Its token is the studio's own; a progress listener hears what the
  // status line shows.
  heatmap::OpenOptions openOptions;
  viewport view;
  QProperty<QString> busy;
  QProperty<int> progress;  // percent done of the running open
  QProperty<notice> status;
  platform system;
  // The resolution of the PNG and TIFF exports and of the copied image, one of
  // figureResolutions (figure.h).
  int figureDpi = 300;

  // True while an action runs (a tracked read of `busy`).
  bool locked() const { return !busy.value().isEmpty(); }

  // Runs one slow action: `work` on a background thread, then the callback it returns on the
  // UI thread, after `busy` has been cleared. Dropped when an action already runs. A
  // cancellable one can be stopped by `cancel`. When no thread can be started, `work` runs
  // on the UI thread before this returns; its callback still comes from the event loop.
  void start(std::string_view busyText, std::function<std::function<void()>(job&)> work,
             bool cancellable = false);
  void start(std::string_view busyText, std::function<std::function<void()>()> work);

  // True while an action that can be cancelled runs (a tracked read of `busy`).
  bool cancellable() const;
  // Stops the running action if it can be cancelled: its work stops at its next check, or is
  // left to end by itself when blocked, and nothing of it reaches the state; `status` empty.
  void cancel();

  // Shows `error` in the status bar.
  void report(const heatmap::Error& error);

  void pickCSV();                       // the "导入 CSV" action
  void open(const QString& path);       // a CSV file, or the sample for an empty path
  void drop(const QStringList& paths);  // only the first path: CSV opens, JSON loads settings
  void exportPDF();                     // the "导出 PDF" action
  void exportClusters();                // the cluster table of the shown data set, as CSV
  void exportPNG();                     // the chart as a PNG image at `figureDpi`
  void exportTIFF();                    // the chart as a TIFF image at `figureDpi`
  void exportSVG();                     // the chart as SVG
  void exportEmbeddedPDF();             // the PDF with its fonts embedded
  // The chart on the clipboard, as a PNG image and beside it as the PDF file's bytes.
  void copyImage();
  // The settings the shown chart was laid out with, as a settings file (settingsfile.h).
  void saveSettings();
  // A settings file chosen in a dialog, or the one at `path`, becomes the settings.
  void pickSettings();
  void loadSettings(const QString& path);
  // The spindrel-render command that makes the shown chart from its file into the PDF the
  // export proposes; empty for the sample, which has no file.
  QString renderCommand();
  // renderCommand on the clipboard.
  void copyCommand();
  // The retry after a row-name failure: sets the row-name size to `size` and opens `path`
  // again, reporting the change on success.
  void shrinkRowLabels(const QString& path, int size);
  // The chosen rows (Settings::Chosen, matrix row indices), whose names the label mode
  // "仅所选" writes. They belong to the shown data set: another file starts with none.
  void choose(const std::vector<int64_t>& rows);  // adds them
  void toggleChosen(int64_t row);                 // adds or removes one
  void clearChosen();                             // the "清除所选行名" action
  // Chooses the rows named in `text`, one a line or separated by commas, in any letter case;
  // reports "%d 个行名未找到" when some name none.
  void chooseNamed(const QString& text);
  void pasteNames();  // the "粘贴行名…" action: asks for the names, then chooseNamed
  // The settings the shown chart was laid out with (an untracked read); what an open uses.
  heatmap::Settings laidOut() const;
  QString fileName() const;          // display name of the current data set (tracked)
  void openSource(const QUrl& url);  // the attribution link

 private:
  studio() = default;
  void relayout();  // after a change of `settings`
  // An action that reads the chart or its settings first takes a change still waiting to be
  // laid out, as the panel already shows it.
  void settingsLaidOut();
  // A settings file's settings, its names choosing the shown data set's rows.
  void applySettings(const heatmap::settingsFile& read);
  // Opens `path` (the sample when empty) laid out with `settings`; on success its chart, which
  // keeps those settings, is shown and `success` becomes the status.
  void load(const QString& path, const heatmap::Settings& settings, notice success);
  struct exportFormat;
  // The export flow every format shares: its save dialog, the extension rule, the writing.
  void exportAs(const exportFormat& format);
  // The data set's name with its extension replaced by `suffix`, in the source's folder.
  QString besideSource(const QString& suffix) const;
  // Stops waiting for `j`: its posts are dropped from now on.
  static void abandon(job& j);
  std::unique_ptr<afterRepaint> relayoutSoon_;  // runs relayout after the pending repaints
  QPropertyNotifier
      settingsWatch_;             // asks for relayout; declared after the cells, so it ends first
  std::shared_ptr<job> running_;  // the action that `busy` shows
  // Held only here: what answers after the studio's end finds it gone.
  std::shared_ptr<studio*> self_ = std::make_shared<studio*>(this);
  // Jobs cancelled but perhaps not ended yet, for the studio's end to give a moment.
  std::vector<std::weak_ptr<job>> abandoned_;
};

}  // namespace desktop
