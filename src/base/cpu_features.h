// What the processor offers beyond the SSE2 baseline, asked of the processor itself
// (CPUID) and of the system (XGETBV), with no help from a runtime library: the Windows
// player runs no C runtime start-up code that could have filled in such flags.
#pragma once

// True when the processor has AVX2 and the system saves and restores the 256-bit
// registers with each thread (the system has enabled their state in XCR0), so that
// AVX2 code may run.
bool CpuHasAvx2();

// True when the processor has AVX-512 Foundation and the system saves the 512-bit
// registers and the mask registers with each thread (as well as the 256-bit state).
bool CpuHasAvx512();
