// routines_avx2.cpp: the drawing engine's routines for processors with AVX2. This file alone
// is built for AVX2 (see CMakeLists.txt); nothing in it runs unless the processor has it.
#include "internal/desktop/raster/routines.h"

#if !defined(__AVX2__)
#error "routines_avx2.cpp is built with -mavx2"
#endif

namespace desktop::raster {

const kernels avx2Kernels = table<8>("avx2");

}  // namespace desktop::raster
