// cpu.h: what this processor offers beyond the baseline instruction set, read once.
#pragma once

namespace heatmap {

struct cpuFeatures {
  bool avx = false;   // 256-bit registers, with the system's support for saving them
  bool avx2 = false;  // 256-bit integer and gather instructions as well
};

// The features of the processor this program runs on.
const cpuFeatures& cpu();

// Clears the upper halves of the vector registers where the processor has them. Code
// compiled for SSE pays for a state transition on every instruction on processors that
// charge for it (4 to 5 times slower, measured) when something before it (the toolkit, the
// font engine) left them dirty; clearing them costs nothing.
void clearUpperVectors();

}  // namespace heatmap
