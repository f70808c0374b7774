// CPUID and XGETBV through inline assembly (both 32- and 64-bit x86).
#include "base/cpu_features.h"

#include <stdint.h>

namespace {

struct CpuidResult {
  uint32_t eax, ebx, ecx, edx;
};

CpuidResult Cpuid(uint32_t leaf, uint32_t subleaf) {
  CpuidResult r;
  __asm__ volatile("cpuid" : "=a"(r.eax), "=b"(r.ebx), "=c"(r.ecx), "=d"(r.edx) : "a"(leaf), "c"(subleaf));
  return r;
}

// The low 32 bits of extended control register 0: which register states the system saves.
uint32_t XcrZeroLow() {
  uint32_t low, high;
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return low;
}

const uint32_t kOsxsave = 1u << 27;    // CPUID 1, ECX: the system has enabled XGETBV and XSAVE
const uint32_t kAvx = 1u << 28;        // CPUID 1, ECX
const uint32_t kAvx2 = 1u << 5;        // CPUID 7.0, EBX
const uint32_t kAvx512f = 1u << 16;    // CPUID 7.0, EBX: AVX-512 Foundation
const uint32_t kSseAndAvxState = 0x6;  // XCR0: XMM and upper YMM state saved
const uint32_t kAvx512State = 0xE0;    // XCR0: mask registers, upper ZMM halves, ZMM16..31 saved

// The bits of CPUID leaf 7.0's EBX when the system saves all of the register state in
// `state` (XCR0 bits), else 0.
uint32_t ExtendedFeaturesWithState(uint32_t state) {
  if (Cpuid(0, 0).eax < 7) return 0;
  uint32_t features = Cpuid(1, 0).ecx;
  if ((features & (kOsxsave | kAvx)) != (kOsxsave | kAvx)) return 0;
  if ((XcrZeroLow() & state) != state) return 0;
  return Cpuid(7, 0).ebx;
}

}  // namespace

bool CpuHasAvx2() { return (ExtendedFeaturesWithState(kSseAndAvxState) & kAvx2) != 0; }

bool CpuHasAvx512() {
  uint32_t features = ExtendedFeaturesWithState(kSseAndAvxState | kAvx512State);
  return (features & (kAvx2 | kAvx512f)) == (kAvx2 | kAvx512f);
}
