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
const uint32_t kSseAndAvxState = 0x6;  // XCR0: XMM and upper YMM state saved

}  // namespace

bool CpuHasAvx2() {
  if (Cpuid(0, 0).eax < 7) return false;
  uint32_t features = Cpuid(1, 0).ecx;
  if ((features & (kOsxsave | kAvx)) != (kOsxsave | kAvx)) return false;
  if ((XcrZeroLow() & kSseAndAvxState) != kSseAndAvxState) return false;
  return (Cpuid(7, 0).ebx & kAvx2) != 0;
}
