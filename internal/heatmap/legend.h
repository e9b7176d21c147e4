// legend.h: the colour legend at the page centre, described once for the PDF writer and
// the preview, in page points (y up).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/heatmap/chart.h"
#include "internal/heatmap/color.h"
#include "internal/heatmap/scale.h"

namespace heatmap {

// One rectangle of the bar as the PDF writes it.
struct legendBar {
  double Y = 0, Height = 0;  // lower edge and height
  RGB Color;
};

// A tick of the scale, top down.
struct legendTick {
  std::string Text;  // the value, with a hyphen-minus
  double Y = 0;      // height of its marks in the PDF
  float Drop = 0;    // the preview's marks lie this far below the bar's top
};

struct legendDrawing {
  std::string Title;        // in the bold face
  double TextSize = 0;      // title and tick texts
  double X = 0, Width = 0;  // the bar's left edge and width
  double Top = 0;           // the bar's top edge
  double Mark = 0;          // a tick mark runs this far in from each edge of the bar
  Point TitleAt;            // the title's baseline origin
  double TextX = 0;         // where the tick texts start
  double TextDrop = 0;      // from a tick's marks down to its text's baseline
  RGB MarkColor, TextColor;
  std::vector<legendBar> Bars;  // top cap, the 97 steps of 1/12 from 4 to -4, bottom cap
  std::vector<legendTick> Ticks;

  // The preview paints the bar as even bands of `BandStep` from the top, one colour each,
  // and sets its texts by the top of their layout: `TitleRise` above the bar and `TextRise`
  // above each tick's marks.
  float BandStep = 0;
  std::vector<RGB> Bands;
  float TitleRise = 0, TextRise = 0;

  // The swatch of missing cells below the bar, when they are drawn as such: a rectangle of
  // the bar's width from `SwatchY` up, and its word beside it at `SwatchTextY`, the baseline
  // in the PDF. The PDF's standard fonts have no Chinese glyphs, so it writes `SwatchPDFText`.
  bool Swatch = false;
  double SwatchY = 0, SwatchHeight = 0, SwatchTextY = 0;
  RGB SwatchColor;
  std::string SwatchText, SwatchPDFText;

  // The PDF operands of the title and of each tick's text, in Ticks' order.
  std::string TitleOperand;
  std::vector<std::string> TickOperands;
};

// The legend of the default settings; fixed data built on first use.
const legendDrawing& legend();

// The legend of a chart laid out with `settings`: its scale, limits, title and swatch. The
// default settings give legend() itself.
legendDrawing legendFor(const Settings& settings);

// Whether `settings` draw the legend of the default settings.
bool defaultLegend(const Settings& settings);

// The title a legend shows for the user's `text`: its printable ASCII characters, at most 12;
// "Exp" when none is left.
std::string legendTitle(std::string_view text);

}  // namespace heatmap
