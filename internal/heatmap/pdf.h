// pdf.h: pieces of the PDF file that tests and benchmarks look at. Chart::pdf,
// Chart::content and Chart::SavePDF (chart.h) are the writer's interface.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "internal/heatmap/error.h"

namespace heatmap {

// Starts one compression worker. It may throw std::system_error when the process may not
// start another thread; the compressor then does the rest of the work on the calling thread.
using workerStarter = std::jthread (*)(std::function<void()> work);
std::jthread startWorker(std::function<void()> work);

// zlib (RFC 1950) form of `bytes` at the default level. The bytes do not depend on how many
// workers `start` manages to start.
[[nodiscard]] std::expected<std::string, Error> compressPDF(std::string_view bytes,
                                                            workerStarter start = startWorker);

struct Chart;  // chart.h

// Fonts that take the place of the two named Helvetica faces: the bodies of objects 10 (/F2)
// and 11 (/F3), and the objects they refer to, numbered from 12 in order.
struct pdfFonts {
  std::string regular, bold;
  std::vector<std::string> more;
};

// The PDF file of `chart` with `fonts`, in consecutive parts; everything but the fonts and
// the cross-reference table is the file that Chart::pdf writes.
[[nodiscard]] std::expected<std::vector<std::string>, Error> pdfParts(const Chart& chart,
                                                                      const pdfFonts& fonts);

// The fixed drawing of the colour legend, LF line ends.
std::string_view legendStream();

// The standard "sRGB IEC61966-2.1" ICC profile, 3144 bytes.
std::string_view srgbProfile();

}  // namespace heatmap
