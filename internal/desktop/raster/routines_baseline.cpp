// routines_baseline.cpp: the drawing engine's routines for any x86-64 processor.
#include "internal/desktop/raster/routines.h"

namespace desktop::raster {

const kernels baselineKernels = table<4>("baseline");

}  // namespace desktop::raster
