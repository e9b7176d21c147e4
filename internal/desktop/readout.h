// readout.h: what lies under the pointer in the preview: a ring cell or a row label.
#pragma once

#include <QPointF>
#include <QRectF>
#include <QString>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "internal/heatmap/chart.h"
#include "internal/heatmap/document.h"

namespace desktop {

struct hit {
  enum kind { nothing, cell, label } what = nothing;
  int64_t row = -1;     // index into the matrix's rows
  int64_t column = -1;  // index into its columns, for a cell
  double value = 0;     // the standardised value, for a cell
  int64_t group = 0;    // the row's group; 0 when no tree is shown
};

// The chart's ring and the extent of each row's name, gathered once so that each look-up is
// a few arithmetic steps, whatever the size of the chart.
class ringIndex {
 public:
  ringIndex() = default;
  ringIndex(std::shared_ptr<const heatmap::Document> doc, const heatmap::Chart& chart);

  // What is drawn at `page` (points, y up): a cell of the ring, a row name, or nothing (the
  // open sector, the tree in the centre, or outside the labels).
  hit at(heatmap::Point page) const;

  // The tooltip text for `h`; empty for nothing.
  QString describe(const hit& h) const;

 private:
  std::shared_ptr<const heatmap::Document> doc_;
  heatmap::ring ring_;
  int64_t rows_ = 0, columns_ = 0;
  std::vector<double> labelEnd_;  // per display position: outer radius of the row's name;
                                  // empty when the names are hidden
  std::vector<int64_t> groupOf_;  // per row index
  bool showMissing_ = false;      // missing cells are drawn as such and read out so
  // Names of chosen rows, which may stand away from their rows' angles: each its box.
  struct chosenName {
    int64_t row;
    heatmap::Point pos;  // baseline origin
    double cos, sin, length, size;
  };
  std::vector<chosenName> chosen_;
};

}  // namespace desktop
