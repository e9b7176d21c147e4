// pdf.h: pieces of the PDF file that tests and benchmarks look at. Chart::pdf,
// Chart::content and Chart::SavePDF (chart.h) are the writer's interface.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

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

// The fixed drawing of the colour legend, LF line ends.
std::string_view legendStream();

// The standard "sRGB IEC61966-2.1" ICC profile, 3144 bytes.
std::string_view srgbProfile();

}  // namespace heatmap
