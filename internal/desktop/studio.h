// studio.h: the desktop studio's entry.
#pragma once

#include <expected>
#include <string_view>

#include "internal/heatmap/error.h"

namespace desktop {

// Runs the studio with the built-in sample until its window closes. Fails, before any
// window is made, when the sample cannot be parsed or laid out.
[[nodiscard]] std::expected<void, heatmap::Error> Run(std::string_view sample, int argc,
                                                      char** argv);

}  // namespace desktop
