// search.h: finding rows by name in the preview, and marking them over the drawn chart.
//
// The marks are drawn on top of drawChart by the preview alone; they never reach the PDF, an
// exported image or the clipboard, which draw the chart without them.
#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "internal/heatmap/chart.h"
#include "internal/heatmap/document.h"

class QLabel;
class QLineEdit;
class QPainter;
class QWidget;

namespace desktop {

class studio;
struct viewport;

// Display positions (indices into `doc.order`) of the rows whose names contain `query`,
// ignoring the case of ASCII letters, in ring order. Empty for an empty query. Row names are
// ASCII, so a query with any other character matches nothing.
std::vector<int64_t> findRows(const heatmap::Document& doc, const QString& query);

// The search over one laid-out document: the matches of the query, the current one and how
// to draw them. Plain data, so that it is tested without a window.
class rowSearch {
 public:
  // A new chart (another file, or the same one laid out again): the query stays, the matches
  // are found again, and the current row stays current if it still matches.
  void setChart(std::shared_ptr<const heatmap::Document> doc,
                std::shared_ptr<const heatmap::Chart> chart);
  void setQuery(const QString& query);

  const QString& query() const { return query_; }
  const std::vector<int64_t>& matches() const { return matches_; }
  // Index into matches(); -1 when there is none.
  int64_t current() const { return matches_.empty() ? -1 : current_; }
  // "%d / %d" (current, matches), "无匹配", or empty for an empty query.
  QString counter() const;

  // Goes to the next (+1) or previous (-1) match, wrapping around, and returns the page point
  // (points, y up) in the middle of its name. The first step after the matches were found
  // goes forward to the first one, which is current already but not yet shown.
  std::optional<heatmap::Point> step(int direction);
  // The page point in the middle of the current match's name (of its cells when the chart
  // shows no names); none without a match.
  std::optional<heatmap::Point> currentName() const;

  // Marks every match over a chart drawn into `square` (as drawChart was given it): a band
  // just outside the ring over each run of matching rows and the name in `accent`; the
  // current match also gets a 2-pixel outline round its ring cells and its name on `soft`.
  void draw(QPainter& painter, QRectF square, QColor accent, QColor soft) const;

 private:
  void indexLabels();
  const heatmap::Label* labelAt(int64_t position) const;
  heatmap::Point nameMiddle(int64_t position) const;

  std::shared_ptr<const heatmap::Document> doc_;
  std::shared_ptr<const heatmap::Chart> chart_;
  std::unordered_map<std::string, size_t> labelOf_;  // row name -> index in chart.Rows
  bool indexed_ = false;
  QString query_;
  std::vector<int64_t> matches_;
  int64_t current_ = 0;
  bool shown_ = false;  // the view was taken to the current match
};

// Zooms `view` to at least `percent` and pans so that `page` (points, y up) lies at the
// centre of the preview, or as near it as the pan limits allow. Uses the preview's size at
// its last paint.
void bringIntoView(viewport& view, heatmap::Point page, int percent);

// The find-a-row field floating at the top right of the preview. It follows the studio's
// chart, draws its marks through `drawMarks` (the preview's overlay) and moves the view.
class searchField : public QObject {
 public:
  explicit searchField(studio& s, QObject* parent = nullptr);

  // Builds the field inside `preview`, hidden until `open`.
  void attach(QWidget* preview);
  // Shows the field with its text selected and gives it the focus.
  void open();
  // Hides the field, empties it and removes the marks.
  void close();
  bool isOpen() const;

  void drawMarks(QPainter& painter, QRectF page) const;
  const rowSearch& search() const { return search_; }
  QLineEdit* input() const { return input_; }
  QLabel* counter() const { return counter_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void refresh();  // the counter and the preview after the matches changed
  std::vector<int64_t> matchedRows() const;  // matrix rows of the matches, in their order
  void place();                              // top right of the preview

  studio& s_;
  rowSearch search_;
  QPointer<QWidget> preview_;
  QWidget* field_ = nullptr;
  QLineEdit* input_ = nullptr;
  QLabel* counter_ = nullptr;
};

}  // namespace desktop
