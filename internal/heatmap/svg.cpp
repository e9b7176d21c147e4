// svg.cpp: the SVG file of a chart. It follows the PDF's content stream element by element:
// the same points with the same two decimals, the same colours, the same clip, the legend's
// one drawing. SVG's y axis points down, so every page y becomes pageSide - y and every
// rotation changes sign.
#include "internal/heatmap/svg.h"

#include <charconv>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "internal/heatmap/chart.h"
#include "internal/heatmap/export.h"
#include "internal/heatmap/file.h"
#include "internal/heatmap/legend.h"
#include "internal/heatmap/memory.h"

namespace heatmap {
namespace {

// Parts are handed on at about this size.
constexpr size_t partSize = size_t{1} << 20;

void number(std::string& out, double v, int decimals = 2) {
  char buffer[400];
  const auto end =
      std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, decimals).ptr;
  // "-0.00" would be valid, but says nothing the plain zero does not.
  std::string_view text(buffer, end);
  if (text.starts_with('-') && text.find_first_not_of("-0.") == std::string_view::npos) {
    text.remove_prefix(1);
  }
  out += text;
}

void point(std::string& out, Point p) {
  number(out, p.X);
  out += ' ';
  number(out, pageSide - p.Y);
}

void color(std::string& out, RGB c) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '#';
  for (uint8_t channel : {c.R, c.G, c.B}) {
    out += hex[channel >> 4];
    out += hex[channel & 15];
  }
}

// The name as character data. The PDF shows code 45 as a minus sign (its encoding maps it so,
// and the layout measured it so); the SVG says the same, and so its names copy as both PDFs'
// do (their text says U+2212 there too), and the glyphs after one take the minus's width.
void characters(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '-':
        out += "\xe2\x88\x92";
        break;
      default:
        out += c;
    }
  }
}

// A text of `size` points whose baseline starts at `at` and runs `rotation` degrees
// counter-clockwise from the x axis, as the PDF's text matrix puts it.
void text(std::string& out, std::string_view name, Point at, double size, double rotation,
          bool bold = false) {
  out += "<text x=\"";
  number(out, at.X);
  out += "\" y=\"";
  number(out, pageSide - at.Y);
  out += "\" font-size=\"";
  number(out, size, 3);
  out += '"';
  if (rotation != 0) {
    out += " transform=\"rotate(";
    number(out, -rotation, 4);
    out += ' ';
    point(out, at);
    out += ")\"";
  }
  if (bold) out += " font-weight=\"bold\"";
  out += '>';
  characters(out, name);
  out += "</text>\n";
}

void label(std::string& out, const Label& l) {
  if (l.Color == RGB{0, 0, 0}) return text(out, l.Text, l.Pos, l.Size, l.Rotation);
  // A name in a colour of its own, as a highlighted one: wrapped in that fill.
  out += "<g fill=\"";
  color(out, l.Color);
  out += "\">";
  text(out, l.Text, l.Pos, l.Size, l.Rotation);
  out += "</g>\n";
}

void path(std::string& out, const Path& p) {
  out += "<path d=\"";
  char operation = 'M';
  for (const Point& q : p.Points) {
    out += operation;
    point(out, q);
    out += ' ';
    operation = 'L';
  }
  out += p.Closed ? "Z\" fill=\"" : "\" fill=\"none";
  if (p.Closed) color(out, p.Color);
  out += "\" stroke=\"";
  color(out, p.Color);
  out += "\"/>\n";
}

// A filled and stroked rectangle of the legend; `y` is its foot in page points.
void band(std::string& out, double x, double y, double width, double height, RGB fill) {
  out += "<rect x=\"";
  number(out, x);
  out += "\" y=\"";
  number(out, pageSide - (y + height));
  out += "\" width=\"";
  number(out, width);
  out += "\" height=\"";
  number(out, height);
  out += "\" fill=\"";
  color(out, fill);
  out += "\" stroke=\"";
  color(out, fill);
  out += "\"/>\n";
}

void legendDrawn(std::string& out, const legendDrawing& d) {
  out +=
      "<g id=\"legend\" stroke-width=\"0.75\" stroke-linecap=\"round\" "
      "stroke-linejoin=\"round\" stroke-miterlimit=\"10\" fill=\"";
  color(out, d.TextColor);
  out += "\">\n";
  text(out, d.Title, d.TitleAt, d.TextSize, 0, true);
  for (auto tick = d.Ticks.rbegin(); tick != d.Ticks.rend(); ++tick) {
    text(out, tick->Text, {d.TextX, tick->Y - d.TextDrop}, d.TextSize, 0);
  }
  for (const legendBar& bar : d.Bars) {
    band(out, d.X, bar.Y, d.Width, bar.Height, bar.Color);
  }
  const double right = d.X + d.Width;
  for (double edge : {d.X, right}) {
    const double inner = edge == d.X ? d.X + d.Mark : right - d.Mark;
    for (auto tick = d.Ticks.rbegin(); tick != d.Ticks.rend(); ++tick) {
      out += "<path d=\"M";
      point(out, {edge, tick->Y});
      out += " L";
      point(out, {inner, tick->Y});
      out += "\" fill=\"none\" stroke=\"";
      color(out, d.MarkColor);
      out += "\"/>\n";
    }
  }
  if (d.Swatch) {
    // In the PDF's words: its fonts, and so the figures made like it, have no Chinese.
    band(out, d.X, d.SwatchY, d.Width, d.SwatchHeight, d.SwatchColor);
    text(out, d.SwatchPDFText, {d.TextX, d.SwatchTextY}, d.TextSize, 0);
  }
  out += "</g>\n";
}

// Bytes of the file, near enough for a budget: about 14 per point and 100 per element.
uint64_t svgEstimate(const Chart& chart) {
  const auto [paths, points] = chart.drawn();
  return 16384 + 160 * (chart.Rows.size() + chart.Columns.size()) + 100 * paths + 14 * points;
}

std::vector<std::string> build(const Chart& chart) {
  std::vector<std::string> parts(1);
  auto flush = [&parts] {
    if (parts.back().size() >= partSize) parts.emplace_back().reserve(partSize + 4096);
  };
  std::string* out = &parts.back();
  out->reserve(partSize + 4096);
  *out +=
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"8in\" height=\"8in\" "
      "viewBox=\"0 0 576 576\" xml:space=\"preserve\">\n"
      "<title>Circular heatmap</title>\n"
      "<defs><clipPath id=\"page\"><rect x=\"14.40\" y=\"14.40\" width=\"547.20\" "
      "height=\"547.20\"/></clipPath></defs>\n";
  // The PDF clips the chart to the page less 0.2 inch on every side, but not the legend.
  *out += "<g clip-path=\"url(#page)\" font-family=\"";
  *out += svgFontFamily;
  *out += "\">\n<g id=\"row-names\" fill=\"#000000\">\n";
  for (const Label& l : chart.Rows) {
    label(parts.back(), l);
    flush();
  }
  parts.back() +=
      "</g>\n<g id=\"cells-and-tree\" stroke-width=\"0.75\" stroke-linecap=\"round\" "
      "stroke-linejoin=\"round\" stroke-miterlimit=\"10\">\n";
  chart.eachPath([&](const Path& p) {
    path(parts.back(), p);
    flush();
  });
  for (const Path& p : chart.Marks) path(parts.back(), p);
  parts.back() += "</g>\n";
  if (!chart.Leaders.empty()) {
    parts.back() +=
        "<g id=\"leaders\" stroke-width=\"0.5\" stroke-linecap=\"round\" "
        "stroke-linejoin=\"round\">\n";
    for (const Path& p : chart.Leaders) path(parts.back(), p);
    parts.back() += "</g>\n";
  }
  parts.back() += "<g id=\"column-names\" fill=\"#000000\">\n";
  for (const Label& l : chart.Columns) {
    label(parts.back(), l);
    flush();
  }
  parts.back() += "</g>\n</g>\n";
  if (chart.Settings.Legend) {
    parts.back() += "<g font-family=\"";
    parts.back() += svgFontFamily;
    parts.back() += "\">\n";
    legendDrawn(parts.back(), legendFor(chart.Settings));
    parts.back() += "</g>\n";
  }
  parts.back() += "</svg>\n";
  return parts;
}

}  // namespace

std::expected<std::vector<std::string>, Error> svgParts(const Chart& chart) {
  const uint64_t needed = svgEstimate(chart);
  if (!memoryAllowance(chart.memoryLimit).allows(needed)) {
    return std::unexpected(exportTooLarge("SVG", needed));
  }
  try {
    return build(chart);
  } catch (const std::bad_alloc&) {
    return std::unexpected(exportTooLarge("SVG", needed));
  }
}

std::expected<std::string, Error> svgFile(const Chart& chart) {
  auto parts = svgParts(chart);
  if (!parts) return std::unexpected(std::move(parts.error()));
  try {
    std::string out;
    for (const std::string& part : *parts) out += part;
    return out;
  } catch (const std::bad_alloc&) {
    return std::unexpected(exportTooLarge("SVG", 2 * svgEstimate(chart)));
  }
}

std::expected<void, Error> SaveSVG(const Chart& chart, std::string_view path) {
  auto checked = checkExportPath(chart, path, ".svg");
  if (!checked) return checked;
  // Built before anything is created, so a failure here leaves no trace on disk.
  auto parts = svgParts(chart);
  if (!parts) return std::unexpected(std::move(parts.error()));
  const std::vector<std::string_view> views(parts->begin(), parts->end());
  return replaceFile(path, views);
}

}  // namespace heatmap
