// studio.h: the studio's state and every action its controls invoke.
#pragma once

#include <QObject>
#include <QPointer>
#include <QProperty>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QUrl>
#include <QWidget>
#include <expected>
#include <functional>
#include <memory>
#include <string_view>

#include "internal/desktop/preview.h"
#include "internal/heatmap/chart.h"
#include "internal/heatmap/document.h"
#include "internal/heatmap/error.h"

namespace desktop {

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
  // A save dialog: the chosen path (empty when cancelled), or the dialog's error.
  using saveDialog = std::function<std::expected<QString, heatmap::Error>(QWidget* parent,
                                                                          const QString& proposed)>;
  saveDialog savePDF;  // the chart
  saveDialog saveCSV;  // the cluster table
  saveDialog savePNG;  // the chart as an image
  std::function<std::expected<void, heatmap::Error>(const QUrl& url)> openUrl;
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

// The row-name sizes the studio offers, in points; the larger is the layout's default.
inline constexpr int smallestRowLabelSize = 4;
inline constexpr int largestRowLabelSize = 16;

inline constexpr std::string_view busyPicking = "请选择 CSV 文件…";
inline constexpr std::string_view busyOpening = "正在读取数据并计算聚类…";
inline constexpr std::string_view busyExporting = "正在导出 PDF…";
inline constexpr std::string_view busyExportingTable = "正在导出聚类分组 CSV…";
inline constexpr std::string_view busyExportingImage = "正在导出 PNG 图片…";
inline constexpr std::string_view busyCopying = "正在复制图片…";

// The studio's one state object. Everything here is used on the UI thread only; background
// work sees copies and immutable documents and charts.
class studio {
 public:
  // Parses and lays out the sample; fails with the engine's error.
  static std::expected<std::unique_ptr<studio>, heatmap::Error> make(std::string_view sample,
                                                                     platform system);
  ~studio();

  QPointer<QWidget> window;  // parent of the dialogs, once the window exists
  std::shared_ptr<const heatmap::Document> sample;
  QProperty<std::shared_ptr<const heatmap::Document>> doc;
  QProperty<std::shared_ptr<const heatmap::Chart>> chart;
  heatmap::Settings options;
  // The settings the panel shows and edits; `options` catches up when they lay out.
  QProperty<heatmap::Settings> settings;
  heatmap::OpenOptions openOptions;  // how open reads files
  viewport view;
  QProperty<QString> busy;
  QProperty<notice> status;
  platform system;

  // True while an action runs (a tracked read of `busy`).
  bool locked() const { return !busy.value().isEmpty(); }

  // Runs one slow action: `work` on a background thread, then the callback it returns on the
  // UI thread, after `busy` has been cleared. Dropped when an action already runs.
  void start(std::string_view busyText, std::function<std::function<void()>()> work);

  // Shows `error` in the status bar.
  void report(const heatmap::Error& error);

  void pickCSV();                       // the "导入 CSV" action
  void open(const QString& path);       // a CSV file, or the sample for an empty path
  void drop(const QStringList& paths);  // the drop zone's rule: only the first path counts
  void exportPDF();                     // the "导出 PDF" action
  void exportClusters();                // the cluster table of the shown data set, as CSV
  void exportPNG();                     // the chart as a PNG image
  // The chart on the clipboard, as a PNG image and beside it as the PDF file's bytes.
  void copyImage();
  void relayout(const heatmap::Settings& settings);  // after a settings change
  // The retry after a row-name failure: sets the row-name size to `size` and opens `path`
  // again, reporting the change on success.
  void shrinkRowLabels(const QString& path, int size);
  QString fileName() const;          // display name of the current data set (tracked)
  void openSource(const QUrl& url);  // the attribution link

  // Runs `fn` on the UI thread, from any thread, as the post-back of `start` does.
  void post(std::function<void()> fn);
  // Runs `fn` on the UI thread and waits for it: how background work shows a dialog.
  template <typename T>
  T onUiThread(std::function<T()> fn);

 private:
  studio() = default;
  // Opens `path` (the sample when empty) laid out with `settings`; on success the settings
  // become `options` and `success` the status.
  void load(const QString& path, const heatmap::Settings& settings, notice success);
  struct exportFormat;
  // The export flow every format shares: its save dialog, the extension rule, the writing.
  void exportAs(const exportFormat& format);
  // The data set's name with its extension replaced by `suffix`, in the source's folder.
  QString besideSource(const QString& suffix) const;
  QObject context_;       // lives on the UI thread; receives the post-backs
  bool closing_ = false;  // set on the UI thread when the studio ends
  QThreadPool pool_;
};

}  // namespace desktop
