// embed.h: the PDF with its fonts embedded, for publishers that refuse a file naming fonts
// it does not carry. The page and its content stream are the default PDF's; the two
// Helvetica faces are replaced by subsets of Liberation Sans, whose advance widths are
// Helvetica's, given the Helvetica widths the layout measured with.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "internal/heatmap/error.h"

namespace heatmap {

struct Chart;  // chart.h

// Where the two faces are read from: Debian's fonts-liberation2, then fonts-liberation.
struct embeddedFaces {
  std::vector<std::string> Regular = {
      "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
      "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf"};
  std::vector<std::string> Bold = {"/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf",
                                   "/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf"};
};

// The whole file, in consecutive parts. Fails with "找不到嵌入用的字体 Liberation Sans（请安装
// fonts-liberation2）。" when no font file can be read.
[[nodiscard]] std::expected<std::vector<std::string>, Error> embeddedPDFParts(
    const Chart& chart, const embeddedFaces& faces = {});

// Writes it to `path` as SavePDF writes the default PDF, with the same refusals.
[[nodiscard]] std::expected<void, Error> SaveEmbeddedPDF(const Chart& chart, std::string_view path,
                                                         const embeddedFaces& faces = {});

}  // namespace heatmap
