// studio.cpp: placeholder until the studio's window exists.
#include "internal/desktop/studio.h"

namespace desktop {

std::expected<void, heatmap::Error> Run(std::string_view, int, char**) {
  return std::unexpected(
      heatmap::Error("The studio is not built yet; use: spindrel input.csv output.pdf"));
}

}  // namespace desktop
