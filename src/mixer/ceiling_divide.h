// Ceilings of quotients for the segment planning of the voice mixer: how many frames of
// a step reach an end point.
#pragma once
#include <stdint.h>

// ceiling(numerator / divisor) for numerator below 2^48 and divisor above 0, or
// 0xFFFFFFFF when the quotient does not fit in 32 bits. One 64-by-32 division.
inline uint32_t DivideRoundingUp(uint64_t numerator, uint32_t divisor) {
  uint64_t n = numerator + divisor - 1;
  uint32_t high = (uint32_t)(n >> 32);
  if (high >= divisor) return 0xFFFFFFFFu;
#if defined(__i386__)
  // The quotient fits in 32 bits, so one divl does it (no call into a helper library).
  uint32_t quotient, remainder;
  __asm__("divl %4" : "=a"(quotient), "=d"(remainder) : "a"((uint32_t)n), "d"(high), "rm"(divisor));
  (void)remainder;
  return quotient;
#else
  return (uint32_t)(n / divisor);
#endif
}

// The same ceiling, found with one multiplication and two comparisons (no division, and
// no branch on the outcome) when it lies within one of guess, and by the division
// otherwise: any guess below 2^31 gives the right quotient. The segments of a loop played
// at a steady step end every so many frames, give or take one, so the count of the last
// one is a good guess.
inline uint32_t DivideRoundingUpNear(uint64_t numerator, uint32_t divisor, uint32_t guess) {
  // q is the ceiling exactly when (q - 1) x divisor < numerator <= q x divisor.
  uint64_t atGuess = (uint64_t)guess * divisor;
  if (guess < 2 || numerator <= atGuess - 2 * (uint64_t)divisor || numerator > atGuess + divisor)
    return DivideRoundingUp(numerator, divisor);
  return guess - 1 + (uint32_t)(numerator > atGuess - divisor) + (uint32_t)(numerator > atGuess);
}
