// search.cpp: the find-a-row field, its matches and its marks over the preview.
#include "internal/desktop/search.h"

#include <QBoxLayout>
#include <QEvent>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPaintDevice>
#include <QPainter>
#include <QPolygonF>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "internal/desktop/controls.h"
#include "internal/desktop/focus.h"
#include "internal/desktop/geometry.h"
#include "internal/desktop/reactive.h"
#include "internal/desktop/studio.h"
#include "internal/desktop/viewport.h"
#include "internal/heatmap/metrics.h"

namespace desktop {

namespace {

constexpr float bandWidth = 3;     // pixels; the band over a run of matches
constexpr float outlineWidth = 2;  // pixels; round the current match's cells
constexpr double arcStep = 0.5;    // degrees between the sampled points of an arc
constexpr size_t mostNames = 500;  // names in view redrawn in the accent colour, at most

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool containsFolded(const std::string& name, const std::string& lowered) {
  return std::search(name.begin(), name.end(), lowered.begin(), lowered.end(),
                     [](char a, char b) { return lowerAscii(a) == b; }) != name.end();
}

// Points along the arc at `radius` from angle `from` to `to`, both ends included.
void arc(QPolygonF& out, double from, double to, double radius, const auto& toScreen) {
  const int steps = std::max(1, int(std::ceil(std::abs(to - from) / arcStep)));
  for (int k = 0; k <= steps; ++k) {
    out << toScreen(heatmap::polar(from + (to - from) * k / steps, radius));
  }
}

}  // namespace

std::vector<int64_t> findRows(const heatmap::Document& doc, const QString& query) {
  std::vector<int64_t> found;
  if (query.isEmpty()) return found;
  std::string lowered = query.toStdString();
  for (char& c : lowered) c = lowerAscii(c);
  const std::vector<std::string>& rows = doc.matrix->Rows;
  for (size_t j = 0; j < doc.order.size(); ++j) {
    if (containsFolded(rows[size_t(doc.order[j])], lowered)) found.push_back(int64_t(j));
  }
  return found;
}

void rowSearch::setChart(std::shared_ptr<const heatmap::Document> doc,
                         std::shared_ptr<const heatmap::Chart> chart) {
  std::string was;
  if (current() >= 0) was = doc_->matrix->Rows[size_t(doc_->order[size_t(matches_[current_])])];
  doc_ = std::move(doc);
  chart_ = std::move(chart);

  const heatmap::Matrix& m = *doc_->matrix;
  labelOf_.clear();
  indexed_ = false;
  if (!query_.isEmpty()) indexLabels();

  matches_ = findRows(*doc_, query_);
  current_ = 0;
  shown_ = false;
  for (size_t k = 0; k < matches_.size() && !was.empty(); ++k) {
    if (m.Rows[size_t(doc_->order[size_t(matches_[k])])] == was) current_ = int64_t(k);
  }
}

// Only while there is a query: every layout makes a new chart, and most are never searched.
void rowSearch::indexLabels() {
  if (indexed_ || !chart_) return;
  labelOf_.reserve(chart_->Rows.size());
  for (size_t i = 0; i < chart_->Rows.size(); ++i) labelOf_.emplace(chart_->Rows[i].Text, i);
  indexed_ = true;
}

void rowSearch::setQuery(const QString& query) {
  if (query == query_) return;
  query_ = query;
  if (!query_.isEmpty()) indexLabels();
  matches_ = doc_ ? findRows(*doc_, query_) : std::vector<int64_t>{};
  current_ = 0;
  shown_ = false;
}

QString rowSearch::counter() const {
  if (query_.isEmpty()) return {};
  if (matches_.empty()) return "无匹配";
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%lld / %lld", static_cast<long long>(current_ + 1),
                static_cast<long long>(matches_.size()));
  return QString::fromLatin1(buffer);
}

std::optional<heatmap::Point> rowSearch::step(int direction) {
  if (matches_.empty()) return std::nullopt;
  const int64_t n = int64_t(matches_.size());
  if (shown_ || direction < 0) current_ = ((current_ + (direction < 0 ? -1 : 1)) % n + n) % n;
  shown_ = true;
  return currentName();
}

std::optional<heatmap::Point> rowSearch::currentName() const {
  if (matches_.empty()) return std::nullopt;
  return nameMiddle(matches_[size_t(current_)]);
}

const heatmap::Label* rowSearch::labelAt(int64_t position) const {
  const std::string& name = doc_->matrix->Rows[size_t(doc_->order[size_t(position)])];
  const auto found = labelOf_.find(name);
  return found == labelOf_.end() ? nullptr : &chart_->Rows[found->second];
}

heatmap::Point rowSearch::nameMiddle(int64_t position) const {
  const heatmap::ring& ring = chart_->Ring;
  const double angle = ring.angleAt(double(position) + 0.5);
  const heatmap::Label* label = labelAt(position);
  if (label == nullptr) return heatmap::polar(angle, ring.outer - heatmap::ring::depth / 2);
  if (chart_->Settings.ChosenOnly) {
    // A chosen name may stand away from its row: the middle of the label itself.
    const double half = label->Size * heatmap::glyphs(label->Text).width / 2;
    const double turn = label->Rotation * std::numbers::pi / 180;
    const double c = std::cos(turn), s = std::sin(turn), up = heatmap::baselineDrop * label->Size;
    return {label->Pos.X + half * c - up * s, label->Pos.Y + half * s + up * c};
  }
  const double length = label->Size * heatmap::glyphs(label->Text).width / heatmap::ring::unit;
  return heatmap::polar(angle, ring.names + length / 2);
}

void rowSearch::draw(QPainter& p, QRectF square, QColor accent, QColor soft) const {
  if (matches_.empty() || !chart_) return;
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  const heatmap::ring& ring = chart_->Ring;
  const double inner = ring.outer - heatmap::ring::depth;
  const pageMap toScreen(square);  // as drawChart maps them
  const float s = toScreen.s;

  // One band per run of neighbouring matches: a query that matches thousands of rows costs
  // a few arcs, and the band never covers the cells it points at.
  QPen band(accent, bandWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(band);
  p.setBrush(Qt::NoBrush);
  const double bandRadius = (ring.outer + ring.names) / 2;
  QPolygonF points;
  for (size_t k = 0; k < matches_.size();) {
    size_t end = k + 1;
    while (end < matches_.size() && matches_[end] == matches_[end - 1] + 1) ++end;
    points.clear();
    arc(points, ring.angleAt(double(matches_[k])), ring.angleAt(double(matches_[end - 1] + 1)),
        bandRadius, toScreen);
    p.drawPolyline(points);
    k = end;
  }

  const int64_t here = matches_[size_t(current_)];
  points.clear();
  arc(points, ring.angleAt(double(here)), ring.angleAt(double(here + 1)), ring.outer, toScreen);
  arc(points, ring.angleAt(double(here + 1)), ring.angleAt(double(here)), inner, toScreen);
  p.setPen(QPen(accent, outlineWidth, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
  p.drawPolygon(points);

  // The names again in the accent colour, each on a backdrop that hides the black one below,
  // whatever the preview's own text drawing makes of the same font. Only the names that
  // reach into view are drawn; with too many of them there, the names stand so close that
  // they read as one dark band, and the band outside the ring marks them better: then only
  // the current one is drawn.
  const QRectF view = p.hasClipping() ? p.clipBoundingRect()
                                      : QRectF(0, 0, p.device()->width(), p.device()->height());
  const double reach = (1 - ring.names) * heatmap::ring::unit * s + 2;  // longest name, pixels
  const QRectF near = view.adjusted(-reach, -reach, reach, reach);
  std::vector<size_t> shown;
  for (size_t k = 0; k < matches_.size(); ++k) {
    const heatmap::Label* label = labelAt(matches_[k]);
    if (label != nullptr && near.contains(toScreen(label->Pos))) shown.push_back(k);
  }
  if (shown.size() > mostNames) shown.assign(1, size_t(current_));

  QFont font = labelFont();
  const int dpi = labelDpi(p.device());
  const QTransform base = p.transform();
  float fontSize = -1;
  QFontMetricsF metrics(font);
  for (const size_t k : shown) {
    const heatmap::Label* label = labelAt(matches_[k]);
    if (label == nullptr) continue;
    const float size = float(label->Size) * s;
    if (!(size > 0)) continue;
    if (size != fontSize) {
      fontSize = size;
      font.setPointSizeF(labelPoints(size, dpi));
      p.setFont(font);
      metrics = QFontMetricsF(font, p.device());
    }
    const QString text = QString::fromStdString(label->Text);
    const QPointF anchor = toScreen(label->Pos);
    QTransform t = base;
    t.translate(anchor.x(), anchor.y());
    t.rotate(-label->Rotation);
    p.setTransform(t);
    const QRectF backdrop(-1, labelTop(size), metrics.horizontalAdvance(text) + 2,
                          metrics.ascent() + metrics.descent());
    p.setPen(Qt::NoPen);
    p.setBrush(k == size_t(current_) ? soft : QColor(Qt::white));
    p.drawRect(backdrop);
    p.setPen(accent);
    p.drawText(QPointF(0, labelTop(size) + metrics.ascent()), text);
  }
  p.setTransform(base);
  p.restore();
}

void bringIntoView(viewport& view, heatmap::Point page, int percent) {
  const int target = std::max(view.percent.value(), percent);
  view.scrollRemainder = 0;
  view.percent = std::min(target, viewport::maxPercent);
  const QRectF area(view.bounds.X, view.bounds.Y, view.bounds.W, view.bounds.H);
  const float side = pageSideAt(view.percent.value(), view.bounds.W, view.bounds.H);
  const float scale = side / float(heatmap::pageSide);
  const float half = float(heatmap::pageSide) / 2;
  view.dx = -(float(page.X) - half) * scale;
  view.dy = -(half - float(page.Y)) * scale;
  (void)view.pageSquare(area);  // keeps the pan within its limits
}

searchField::searchField(studio& s, QObject* parent) : QObject(parent), s_(s) {
  effect(this, [this] {
    auto chart = s_.chart.value();
    untracked([&] {
      search_.setChart(s_.doc.value(), chart);
      refresh();
    });
  });
}

void searchField::attach(QWidget* preview) {
  preview_ = preview;
  auto* field = new Box(
      QBoxLayout::LeftToRight,
      look{.fill = theme().surface, .border = theme().border, .radius = 9, .borderWidth = 1},
      preview);
  field->setObjectName("searchField");
  field->setFixedSize(364, 40);
  field->flow()->setContentsMargins(11, 0, 5, 0);
  field->flow()->setSpacing(6);
  field->flow()->setCrossAlignment(Qt::AlignVCenter);
  addIcon(field->flow(), "search", 15, theme().mutedText);

  input_ = new QLineEdit;
  input_->setObjectName("searchInput");
  input_->setPlaceholderText("查找行名…");
  plainField(input_);
  field->flow()->addWidget(input_, 1);
  connect(input_, &QLineEdit::textChanged, this, [this](const QString& text) {
    search_.setQuery(text);
    refresh();
  });
  input_->installEventFilter(this);
  ringAround(input_, field);  // the field's own edge, not a second box inside it

  counter_ =
      text(field->flow(), QString(), {.size = 12, .colour = theme().mutedText, .tabular = true});
  counter_->setObjectName("searchCounter");
  // The matches' names, or the current one's, join the chosen names of the figure.
  iconButton(field->flow(), "tags", "标注匹配行")
      ->disabledWhen([this] { return s_.locked(); })
      ->onClick([this] { s_.choose(matchedRows()); });
  iconButton(field->flow(), "tag", "标注当前行")
      ->disabledWhen([this] { return s_.locked(); })
      ->onClick([this] {
        const std::vector<int64_t> rows = matchedRows();
        if (search_.current() >= 0) s_.choose({rows[size_t(search_.current())]});
      });
  iconButton(field->flow(), "x", "关闭查找")->onClick([this] { close(); });

  field_ = field;
  field_->hide();
  preview->installEventFilter(this);
  refresh();
}

void searchField::open() {
  if (!field_) return;
  place();
  field_->show();
  field_->raise();
  input_->setFocus(Qt::ShortcutFocusReason);
  input_->selectAll();
  refresh();
}

void searchField::close() {
  if (!field_) return;
  input_->clear();
  field_->hide();
  if (preview_) preview_->setFocus(Qt::OtherFocusReason);
  refresh();
}

bool searchField::isOpen() const { return field_ && field_->isVisible(); }

void searchField::drawMarks(QPainter& painter, QRectF page) const {
  if (!isOpen()) return;
  // The page is white in both appearances, and so are the marks on it: the light accent.
  search_.draw(painter, page, theme().accent.light, theme().accentSoft.light);
}

bool searchField::eventFilter(QObject* watched, QEvent* event) {
  if (watched == preview_ && event->type() == QEvent::Resize) place();
  // Esc also closes the search from the preview, after a click there took the focus.
  if (watched == preview_ && event->type() == QEvent::KeyPress && isOpen() &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    close();
    return true;
  }
  if (watched == input_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Escape) {
      close();
      return true;
    }
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      const int direction = key->modifiers() & Qt::ShiftModifier ? -1 : 1;
      if (const auto point = search_.step(direction)) bringIntoView(s_.view, *point, 200);
      refresh();
      return true;
    }
  }
  return false;
}

std::vector<int64_t> searchField::matchedRows() const {
  std::vector<int64_t> rows;
  const auto doc = s_.doc.valueBypassingBindings();
  rows.reserve(search_.matches().size());
  for (int64_t position : search_.matches()) rows.push_back(doc->order[size_t(position)]);
  return rows;
}

void searchField::refresh() {
  if (counter_) {
    counter_->setText(search_.counter());
    counter_->setVisible(!counter_->text().isEmpty());
  }
  if (preview_) preview_->update();
}

void searchField::place() {
  if (!field_ || !preview_) return;
  constexpr int inset = 12;
  field_->move(preview_->width() - field_->width() - inset, inset);
}

}  // namespace desktop
