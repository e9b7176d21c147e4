// preview.h: the zoomable chart preview and the drawing of a Chart on screen.
#pragma once

#include <QColor>
#include <QProperty>
#include <QRectF>
#include <functional>
#include <memory>

#include "internal/desktop/viewport.h"
#include "internal/heatmap/chart.h"

class QBoxLayout;
class QPainter;
class QWidget;

namespace desktop {

// Builds the preview of `chart` with the zoom and pan of `view`, adds it to `parent` (when
// given) with stretch 1 and returns it. `background` is read at every paint; when it reads
// QProperty cells, a change of them repaints the preview. The preview repaints when
// `chart` or `view.percent` changes. `chart` and `view` must outlive the widget. `overlay`,
// when given, draws over the chart at every paint, clipped to the page square it receives;
// what it draws is the preview's alone.
QWidget* addPreview(QBoxLayout* parent, viewport& view,
                    QProperty<std::shared_ptr<const heatmap::Chart>>& chart,
                    std::function<QColor()> background,
                    std::function<void(QPainter&, QRectF page)> overlay = {});

// For tests: every preview paints in strips of few rows, as when no thread can start.
void forcePreviewStrips(bool forced);

// Draws `chart` into `square` (only its width sets the scale): row labels, paths, column
// labels, then the legend when the chart has one. Leaves the painter's state as it found it.
void drawChart(QPainter& painter, const heatmap::Chart& chart, QRectF square);
// The same picture drawn with the painter's own fills, strokes and text, one item at a
// time: what drawChart's scan conversion is measured against.
void drawChartReference(QPainter& painter, const heatmap::Chart& chart, QRectF square);

}  // namespace desktop
