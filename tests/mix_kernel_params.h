// Runs a test suite once with each of the mixer's kernels (SSE2, AVX2, AVX-512): the suite's
// SetUp calls UseKernelOrSkip(GetParam()). Where this processor or system cannot run a
// kernel, its cases are skipped with the reason, not passed.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "mixer/voice.h"

namespace test {

inline const MixKernel kAllMixKernels[] = {MIX_KERNEL_SSE2, MIX_KERNEL_AVX2, MIX_KERNEL_AVX512};

inline const char* MixKernelLabel(MixKernel kernel) {
  return kernel == MIX_KERNEL_AVX512 ? "AVX-512" : kernel == MIX_KERNEL_AVX2 ? "AVX2" : "SSE2";
}

inline std::string MixKernelName(const ::testing::TestParamInfo<MixKernel>& info) {
  return info.param == MIX_KERNEL_AVX512 ? "Avx512" : info.param == MIX_KERNEL_AVX2 ? "Avx2" : "Sse2";
}

// Makes MixVoices use the kernel; skips the running test when it cannot run here.
#define USE_MIX_KERNEL_OR_SKIP(kernel)                                                              \
  do {                                                                                              \
    if (!MixUseKernel(kernel))                                                                      \
      GTEST_SKIP() << "this processor, system or build cannot run the " << test::MixKernelLabel(kernel) \
                   << " mixer kernel";                                                              \
  } while (0)

}  // namespace test
