// metrics.h: Helvetica widths and kerning, and the PDF text operand of a string.
#pragma once

#include <string>
#include <string_view>

namespace heatmap {

// The fixed metrics text: 95 widths (codes 32..126), then kerning pairs as
// "left right adjustment" lines, sorted by right then left code; CR LF line ends.
std::string_view helveticaMetrics();

// Advance width of a character code (0..127) in thousandths of an em; 0 outside 32..126.
int glyphWidth(unsigned char code);
// The advance a PDF reader gives `code` on the page, where it differs from what the layout
// measured: WinAnsi shows code 39 as the straight quote, Helvetica's 191, not the right
// quote's 222. Fonts embedded in place of Helvetica carry these widths, so that every glyph
// sits where readers put it in the default PDF.
int shownWidth(unsigned char code);

// Kerning between two adjacent codes (0..127) in thousandths of an em; 0 for most pairs.
int kerning(unsigned char left, unsigned char right);

struct glyphRun {
  std::string operand;  // "(...) Tj" or "[(..) 120 (..)] TJ"
  double width = 0;     // in ems, kerning included
};

// Measures `text` (bytes below 128) and encodes it as a PDF text-showing operand.
glyphRun glyphs(std::string_view text);

}  // namespace heatmap
