// The baseline kernels of the voice mixer for processors without SSE2 (WebAssembly). They
// keep the baseline's names, which the mixer's choice of kernel spells, and do each frame
// with the same IEEE operations in the same order as the SSE2 lanes, so the floats are the
// same to the bit.
#include "mixer/mix_kernels.h"

namespace mixkernel {

int64_t MixPlainSse2(float* out, const int16_t* data, int64_t pos31, int64_t step31, int32_t count,
                     double gainLeft, double gainRight) {
  for (int32_t i = 0; i < count; i++) {
    AddFrame(out, ValueAt(data, pos31), gainLeft, gainRight);
    pos31 += step31;
    out++;
  }
  return pos31;
}

// Each frame uses the levels before its own increment.
int64_t MixRampSse2(float* out, const int16_t* data, int64_t pos31, int64_t step31, int32_t count,
                    double& levelLeft, double& levelRight, double deltaLeft, double deltaRight) {
  double left = levelLeft, right = levelRight;
  for (int32_t i = 0; i < count; i++) {
    AddFrame(out, ValueAt(data, pos31), left, right);
    pos31 += step31;
    left = left + deltaLeft;
    right = right + deltaRight;
    out++;
  }
  levelLeft = left;
  levelRight = right;
  return pos31;
}

}  // namespace mixkernel
