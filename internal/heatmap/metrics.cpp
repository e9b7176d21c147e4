// placeholder
#include "internal/heatmap/metrics.h"
namespace heatmap {
std::string_view helveticaMetrics() { return {}; }
int glyphWidth(unsigned char) { return 0; }
int kerning(unsigned char, unsigned char) { return 0; }
glyphRun glyphs(std::string_view) { return {"() Tj", 0}; }
}  // namespace heatmap
