// readout.cpp: hit-testing the ring by angle and radius from the page centre.
#include "internal/desktop/readout.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>
#include <unordered_map>

#include "internal/heatmap/metrics.h"
#include "internal/heatmap/table.h"

namespace desktop {

// Does the work that depends on the whole chart once, so that at() needs no text measuring. The
// document is shared, not copied, because at() and describe() still read its order, names and
// values.
ringIndex::ringIndex(std::shared_ptr<const heatmap::Document> doc, const heatmap::Chart& chart)
    : doc_(std::move(doc)) {
  const heatmap::Matrix& m = *doc_->matrix;
  ring_ = chart.Ring;
  rows_ = int64_t(doc_->order.size());
  columns_ = int64_t(m.Columns.size());
  // Hidden names leave no band to point at; chosen ones are found by their boxes.
  if (chart.Settings.RowLabels && chart.Settings.ChosenOnly) {
    // Labels carry only text, so this maps a name back to its row. Indices outside the matrix are
    // skipped, and emplace keeps the first chosen row when two share a name.
    std::unordered_map<std::string, int64_t> rowOf;
    for (int64_t row : chart.Settings.Chosen) {
      if (row >= 0 && size_t(row) < m.Rows.size()) rowOf.emplace(m.Rows[size_t(row)], row);
    }
    for (const heatmap::Label& label : chart.Rows) {
      const auto found = rowOf.find(label.Text);
      if (found == rowOf.end()) continue;
      const double turn = label.Rotation * std::numbers::pi / 180;
      chosen_.push_back({found->second, label.Pos, std::cos(turn), std::sin(turn),
                         heatmap::glyphs(label.Text).width * label.Size, label.Size});
    }
  } else if (ring_.nameSize > 0) {
    // Indexed by display position, not by matrix row, because at() gets a position from the angle
    // first.
    labelEnd_.resize(size_t(rows_));
    for (int64_t j = 0; j < rows_; ++j) {
      labelEnd_[size_t(j)] =
          ring_.nameEnd(heatmap::glyphs(m.Rows[size_t(doc_->order[size_t(j)])]).width);
    }
  }
  showMissing_ = chart.Settings.ShowMissing;
  // Without a tree the vector is still filled, with zeros, so at() can index it by row
  // unconditionally.
  if (chart.Settings.Tree)
    groupOf_ = heatmap::leafGroups(*doc_->root, m.Rows.size(), chart.Settings.Groups);
  else
    groupOf_.assign(m.Rows.size(), 0);
}

hit ringIndex::at(heatmap::Point page) const {
  hit h;
  if (!doc_ || rows_ == 0) return h;
  for (const chosenName& c : chosen_) {
    const double x = page.X - c.pos.X, y = page.Y - c.pos.Y;
    // Turns the offset into the label's own axes. At 90 degrees (cos 0, sin 1) a point 3 above the
    // origin gives along 3, across 0.
    const double along = x * c.cos + y * c.sin, across = y * c.cos - x * c.sin;
    // From the descenders below the baseline to the capitals' tops.
    if (along >= 0 && along <= c.length && across >= -0.25 * c.size && across <= 0.75 * c.size) {
      h.what = hit::label;
      h.row = c.row;
      h.group = groupOf_[size_t(c.row)];
      return h;
    }
  }
  const double radius = heatmap::ring::radiusOf(page);
  const double position = ring_.positionAt(heatmap::ring::angleOf(page));
  // Negating the range test also rejects NaN, which must not reach the integer cast below.
  if (!(position >= 0 && position < double(rows_))) return h;  // the open sector
  // Truncation picks the slot: position 2.7 is slot 2, and order[2] is its matrix row.
  const int64_t j = std::min<int64_t>(int64_t(position), rows_ - 1);
  const int64_t row = doc_->order[size_t(j)];

  if (radius <= ring_.outer && radius >= ring_.trackRadius(ring_.tracks)) {
    // The clamp keeps a radius on the ring's very edge within the columns: with five, a track of 5
    // becomes 4.
    const int64_t track = std::clamp<int64_t>(int64_t(ring_.trackAt(radius)), 0, columns_ - 1);
    h.what = hit::cell;
    h.column = track;
    h.value = doc_->matrix->Values[size_t(row)][size_t(track)];
  } else if (!labelEnd_.empty() && radius >= ring_.names && radius <= labelEnd_[size_t(j)]) {
    h.what = hit::label;
  } else {
    return h;
  }
  h.row = row;
  h.group = groupOf_[size_t(row)];
  return h;
}

QString ringIndex::describe(const hit& h) const {
  if (h.what == hit::nothing) return {};
  const heatmap::Matrix& m = *doc_->matrix;
  QString text = QString::fromStdString(m.Rows[size_t(h.row)]);
  if (h.what == hit::cell) {
    // to_chars, not printf: the point must not follow the process locale that Qt has set.
    char value[64];
    // to_chars writes no terminating zero, so the end pointer supplies the length below. For
    // example, -1.23456 becomes "-1.235".
    const char* end =
        std::to_chars(value, value + sizeof value, h.value, std::chars_format::fixed, 3).ptr;
    text += "  ·  " + QString::fromStdString(m.Columns[size_t(h.column)]);
    if (showMissing_ && m.isMissing(size_t(h.row), size_t(h.column))) {
      text += "\n缺失";  // the grey cell has no value of its own
    } else {
      text += "\n标准化值 " + QString::fromLatin1(value, end - value);
    }
  }
  text += h.group > 0 ? QString("\n第 %1 组").arg(h.group) : QString("\n未分组");
  return text;
}

}  // namespace desktop
