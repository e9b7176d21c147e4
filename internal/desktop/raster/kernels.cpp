// kernels.cpp: the choice of the drawing engine's routines for this processor.
#include "internal/desktop/raster/kernels.h"

#include "internal/heatmap/cpu.h"

namespace desktop::raster {

namespace {

const kernels* chosen() { return heatmap::cpu().avx2 ? &avx2Kernels : &baselineKernels; }

// Filled once at start; only tests change it.
const kernels* inUse = chosen();

}  // namespace

const kernels& activeKernels() { return *inUse; }

std::vector<const kernels*> usableKernels() {
  std::vector<const kernels*> out{&baselineKernels};
  if (heatmap::cpu().avx2) out.push_back(&avx2Kernels);
  return out;
}

kernelsInUse::kernelsInUse(const kernels& k) : before_(inUse) { inUse = &k; }
kernelsInUse::~kernelsInUse() { inUse = before_; }

}  // namespace desktop::raster
