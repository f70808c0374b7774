// Runs a test suite once with each of the mixer's kernels (SSE2 and AVX2): the suite's
// SetUp calls UseKernelOrSkip(GetParam()). Where this processor or system cannot run a
// kernel, its cases are skipped with the reason, not passed.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "mixer/voice.h"

namespace test {

inline const MixKernel kAllMixKernels[] = {MIX_KERNEL_SSE2, MIX_KERNEL_AVX2};

inline std::string MixKernelName(const ::testing::TestParamInfo<MixKernel>& info) {
  return info.param == MIX_KERNEL_AVX2 ? "Avx2" : "Sse2";
}

// Makes MixVoices use the kernel; skips the running test when it cannot run here.
#define USE_MIX_KERNEL_OR_SKIP(kernel)                                                              \
  do {                                                                                              \
    if (!MixUseKernel(kernel))                                                                      \
      GTEST_SKIP() << "this processor or system cannot run the " << ((kernel) == MIX_KERNEL_AVX2 ? "AVX2" : "SSE2") \
                   << " mixer kernel";                                                              \
  } while (0)

}  // namespace test
