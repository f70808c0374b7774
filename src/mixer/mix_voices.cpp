// The voice mixer: adds the sounding voices into the float mix buffer with linear
// interpolation, forward and ping-pong loops, end-of-sample stops and volume ramps.
//
// Each voice is mixed in segments. A segment's length is planned once, before its frames
// are mixed: up to the end point of the sample or loop, the end of a volume ramp, or the
// end of the span, whichever comes first. The loops over the frames of a segment test
// nothing; the event that ends the segment is handled after it.
//
// Inside a segment the play position is carried as a 64-bit value in units of 2^-31 frame
// (whole frames in the upper bits, the upper 31 bits of the fraction below). Each frame
// of the 32.32 position drops the lowest fraction bit before the step is added (forward)
// or subtracted (backward); in 2^-31 units that is exactly one addition of a constant:
// step >> 1 forward, (step >> 1) + (step & 1) backward, and after at least one frame the
// lowest bit of the 32.32 position equals the step's lowest bit.
#include <emmintrin.h>

#include "base/fmath.h"
#include "mixer/voice.h"

Voice voices[256];
uint32_t rampLength;
float rampReciprocal;

namespace {

const float kInv255 = 0.003921569f;               // 1/255 as a 32-bit float
const double kInv256 = 1.0 / 256.0;               // exact
const double kTwoPowMinus31 = 1.0 / 2147483648.0;  // exact
// Stands in for a zero step when the end point is counted (the step of 256 Hz at 44100 Hz),
// so that the count never divides by zero.
const uint32_t kZeroStepSubstitute = 0x017C6F8Cu;
const int64_t kNoEndDistance = (int64_t)1 << 56;  // 2^24 frames in 32.32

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

// Whole frame and interpolation weight of a position in 2^-31 units.
inline int32_t WholeOf(int64_t pos31) { return (int32_t)(pos31 >> 31); }
inline double WeightOf(int64_t pos31) { return (double)(int32_t)((uint32_t)pos31 & 0x7FFFFFFFu) * kTwoPowMinus31; }

// One interpolated value: s0 + t x (s1 - s0) with s1 the next frame in memory.
inline double ValueAt(const int16_t* data, int64_t pos31) {
  const int16_t* p = data + WholeOf(pos31);
  return (double)p[0] + WeightOf(pos31) * (double)(p[1] - p[0]);
}

inline void AddFrame(float* out, double v, double gainLeft, double gainRight) {
  out[0] = (float)((double)out[0] + v * gainLeft);
  out[1] = (float)((double)out[1] + v * gainRight);
}

// count frames at fixed gains, two at a time; returns the position after them. The pair
// of frames is worked in SSE2 double lanes: each lane does exactly the operations of the
// single-frame path (convert, multiply, add, round to float), so the results are the same.
int64_t MixPlain(float* out, const int16_t* data, int64_t pos31, int64_t step31, int32_t count, double gainLeft,
                 double gainRight) {
  const __m128d gains = _mm_set_pd(gainRight, gainLeft);
  const __m128d scale = _mm_set1_pd(kTwoPowMinus31);
  const __m128i fractionMask = _mm_set1_epi32(0x7FFFFFFF);
  // The low 32 bits of the two frames' positions; the fraction is their low 31 bits,
  // and adding the low 32 bits of the step (wrapping) keeps them exact.
  __m128i lows = _mm_setr_epi32((int32_t)pos31, (int32_t)(pos31 + step31), 0, 0);
  const __m128i lowSteps = _mm_set1_epi32((int32_t)(step31 + step31));
  for (int32_t pairs = count >> 1; pairs > 0; pairs--) {
    int64_t pos1 = pos31 + step31;
    // Each frame's two neighbouring values in one 32-bit load: s0 low, s1 high.
    __m128i pair0 = _mm_loadu_si32(data + (pos31 >> 31));
    __m128i pair1 = _mm_loadu_si32(data + (pos1 >> 31));
    pos31 = pos1 + step31;
    __m128i both = _mm_unpacklo_epi32(pair0, pair1);                   // s0a s1a s0b s1b (16-bit)
    __m128i wide = _mm_srai_epi32(_mm_unpacklo_epi16(both, both), 16);  // the same, 32-bit
    __m128i firsts = _mm_shuffle_epi32(wide, _MM_SHUFFLE(2, 0, 2, 0));
    __m128i seconds = _mm_shuffle_epi32(wide, _MM_SHUFFLE(3, 1, 3, 1));
    __m128d t = _mm_mul_pd(_mm_cvtepi32_pd(_mm_and_si128(lows, fractionMask)), scale);
    lows = _mm_add_epi32(lows, lowSteps);
    __m128d v = _mm_add_pd(_mm_cvtepi32_pd(firsts), _mm_mul_pd(t, _mm_cvtepi32_pd(_mm_sub_epi32(seconds, firsts))));
    __m128 buffer = _mm_loadu_ps(out);
    __m128d frame0 = _mm_add_pd(_mm_cvtps_pd(buffer), _mm_mul_pd(_mm_unpacklo_pd(v, v), gains));
    __m128d frame1 = _mm_add_pd(_mm_cvtps_pd(_mm_movehl_ps(buffer, buffer)), _mm_mul_pd(_mm_unpackhi_pd(v, v), gains));
    _mm_storeu_ps(out, _mm_movelh_ps(_mm_cvtpd_ps(frame0), _mm_cvtpd_ps(frame1)));
    out += 4;
  }
  if (count & 1) {
    AddFrame(out, ValueAt(data, pos31), gainLeft, gainRight);
    pos31 += step31;
  }
  return pos31;
}

// count frames of a ramp, one at a time: each frame uses the levels before its own
// increment. Returns the position after them; the levels are updated in place. The left
// and right levels run in the two lanes of one SSE2 register, each lane doing exactly the
// operations of a single value.
int64_t MixRamp(float* out, const int16_t* data, int64_t pos31, int64_t step31, int32_t count, double& levelLeft,
                double& levelRight, double deltaLeft, double deltaRight) {
  __m128d levels = _mm_set_pd(levelRight, levelLeft);
  const __m128d deltas = _mm_set_pd(deltaRight, deltaLeft);
  for (int32_t i = 0; i < count; i++) {
    __m128d v = _mm_set1_pd(ValueAt(data, pos31));
    pos31 += step31;
    __m128d buffer = _mm_cvtps_pd(_mm_castpd_ps(_mm_load_sd((const double*)out)));
    _mm_store_sd((double*)out, _mm_castps_pd(_mm_cvtpd_ps(_mm_add_pd(buffer, _mm_mul_pd(v, levels)))));
    levels = _mm_add_pd(levels, deltas);
    out += 2;
  }
  levelLeft = _mm_cvtsd_f64(levels);
  levelRight = _mm_cvtsd_f64(_mm_unpackhi_pd(levels, levels));
  return pos31;
}

// Frames whose read position would lie before frame 0 (the last frame of a backward
// segment that overshoots a loop starting at frame 0) read the sample at frame 0.
void MixHeldAtStart(float* out, double v, int32_t count, bool ramp, double& levelLeft, double& levelRight,
                    double deltaLeft, double deltaRight) {
  for (int32_t i = 0; i < count; i++) {
    AddFrame(out, v, levelLeft, levelRight);
    if (ramp) {
      levelLeft += deltaLeft;
      levelRight += deltaRight;
    }
    out += 2;
  }
}

// The end handling of a looping sample, on a 32.32 position. Forward loops jump back by
// the loop length; ping-pong loops mirror the position at the loop's ends. A position
// that would fall before frame 0 (a loop starting at frame 0 reached a fraction early)
// is held at 0.
int64_t WrapForward(int64_t position, const Sample* sample) {
  int64_t loopEnd = (int64_t)sample->loopStart + sample->loopLength;
  uint32_t length = sample->loopLength;
  position -= (int64_t)length << 32;
  // Further subtractions while the whole position is at or beyond the loop end, all at
  // once: a short loop played at a large step can need many.
  int64_t whole = position >> 32;
  if (whole >= loopEnd) position -= (int64_t)((uint64_t)((uint32_t)(whole - loopEnd) / length + 1) * length << 32);
  return position < 0 ? 0 : position;
}

int64_t WrapPingPong(int64_t position, const Sample* sample, int32_t& direction) {
  int64_t loopStart = sample->loopStart;
  int64_t loopEnd = loopStart + sample->loopLength;
  uint32_t roundTrip = 2 * sample->loopLength;  // frames a mirror at each end moves the position
  bool atEnd = direction == DIR_FORWARD;        // the mirror to apply next
  // A mirror at the end followed by one at the start moves the position back by a round
  // trip (and the reverse pair moves it forward by one). The mirrors below stop within one
  // such pair once the whole position is under loopEnd + roundTrip (forward) or at least
  // loopStart - roundTrip (backward); a short loop at a large step can start far beyond
  // that, so the pairs before are skipped at once. The result is the same.
  int64_t whole = position >> 32;
  if (atEnd && whole >= loopEnd + roundTrip) {
    uint64_t pairs = (uint32_t)(whole - loopEnd - roundTrip) / roundTrip + 1;
    position -= (int64_t)(pairs * roundTrip << 32);
  } else if (!atEnd && whole < loopStart - roundTrip) {
    uint64_t pairs = (uint32_t)(loopStart - roundTrip - whole - 1) / roundTrip + 1;
    position += (int64_t)(pairs * roundTrip << 32);
  }
  for (;;) {
    if (atEnd) {
      position = 2 * (loopEnd << 32) - position - 1;
      direction = DIR_BACKWARD;
      if ((position >> 32) >= loopStart) break;
    } else {
      position = 2 * (loopStart << 32) - position - 1;
      direction = DIR_FORWARD;
      if ((position >> 32) < loopEnd) break;
    }
    atEnd = !atEnd;
  }
  return position < 0 ? 0 : position;
}

}  // namespace

void MixVoices(float* destination, int32_t frameCount) {
  if (frameCount <= 0) return;
  for (int32_t voiceIndex = 0; voiceIndex < 64; voiceIndex++) {
    Voice* voice = &voices[voiceIndex];
    Sample* sample = voice->sample;
    if (!sample) continue;
    const int16_t* data = sample->data;
    float* out = destination;
    int32_t framesLeft = frameCount;
    int64_t position = (int64_t)(((uint64_t)(uint32_t)voice->position << 32) | voice->positionFrac);
    uint64_t step = ((uint64_t)(uint32_t)voice->speedInt << 32) | voice->speedFrac;
    uint32_t step8 = ((uint32_t)voice->speedInt << 24) + (voice->speedFrac >> 8);
    if (voice->speedInt == 0 && voice->speedFrac == 0) step8 = kZeroStepSubstitute >> 8;
    int64_t forwardStep31 = (int64_t)(step >> 1);
    int64_t backwardStep31 = -(int64_t)((step >> 1) + (step & 1));

    for (;;) {
      // Frames until the end point, when it lies within the span.
      bool forward = voice->direction == DIR_FORWARD;
      int64_t distance;
      if (forward) {
        int64_t endPoint = (int64_t)sample->loopStart + sample->loopLength;
        if ((int64_t)(int32_t)(position >> 32) > endPoint) endPoint = sample->length;
        distance = (endPoint << 32) - position;
      } else {
        distance = position - ((int64_t)sample->loopStart << 32);
      }
      int32_t count = framesLeft;
      bool endDue = false;
      if (distance < kNoEndDistance) {
        uint32_t n = distance <= 0 ? 0 : DivideRoundingUp((uint64_t)distance >> 8, step8);
        if (n <= (uint32_t)count) {
          count = (int32_t)n;
          endDue = true;
        }
      }
      int32_t planned = count;

      // Volume ramp: continue the running one, or start one when the gains have moved.
      bool ramp;
      if (voice->rampCount > 0 && voice->leftVolume == voice->rampTargetLeft &&
          voice->rightVolume == voice->rampTargetRight) {
        ramp = true;
      } else {
        voice->rampTargetLeft = voice->leftVolume;
        voice->rampTargetRight = voice->rightVolume;
        int32_t diffLeft = voice->leftVolume - (voice->rampCurrentLeft >> 8);
        int32_t diffRight = voice->rightVolume - (voice->rampCurrentRight >> 8);
        voice->rampDeltaLeft = diffLeft ? (float)diffLeft * kInv255 * rampReciprocal : 0.0f;
        voice->rampDeltaRight = diffRight ? (float)diffRight * kInv255 * rampReciprocal : 0.0f;
        ramp = diffLeft != 0 || diffRight != 0;
        voice->rampCount = ramp ? (int32_t)rampLength : 0;
      }
      if (ramp && count > voice->rampCount) count = voice->rampCount;

      // Mix the segment.
      double levelLeft, levelRight, deltaLeft = 0.0, deltaRight = 0.0;
      if (ramp) {
        levelLeft = (double)voice->rampCurrentLeft * kInv256 * (double)kInv255;
        levelRight = (double)voice->rampCurrentRight * kInv256 * (double)kInv255;
        deltaLeft = voice->rampDeltaLeft;
        deltaRight = voice->rampDeltaRight;
      } else {
        levelLeft = (float)voice->leftVolume * kInv255;
        levelRight = (float)voice->rightVolume * kInv255;
      }
      if (count > 0) {
        int64_t step31 = forward ? forwardStep31 : backwardStep31;
        int64_t pos31 = position >> 1;
        int32_t readable = count;
        if (!forward && pos31 + (int64_t)(count - 1) * step31 < 0) {
          // The planned count overshoots the loop start of a loop at frame 0: the last
          // frame would read before the data. Those frames read frame 0 instead.
          // Only the last frame or two can lie there, so count them off from the end.
          while (readable > 0 && pos31 + (int64_t)(readable - 1) * step31 < 0) readable--;
        }
        int64_t end31 = ramp ? MixRamp(out, data, pos31, step31, readable, levelLeft, levelRight, deltaLeft, deltaRight)
                             : MixPlain(out, data, pos31, step31, readable, levelLeft, levelRight);
        if (readable < count) {
          MixHeldAtStart(out + 2 * readable, (double)data[0], count - readable, ramp, levelLeft, levelRight,
                         deltaLeft, deltaRight);
          end31 += (int64_t)(count - readable) * step31;
        }
        position = (int64_t)((uint64_t)end31 << 1) | (int64_t)(step & 1);
        out += 2 * count;
        framesLeft -= count;
      }

      // Ramp bookkeeping.
      if (ramp) {
        if (count > 0) {
          voice->rampCurrentLeft = RoundHalfEven(levelLeft * 255.0 * 256.0);
          voice->rampCurrentRight = RoundHalfEven(levelRight * 255.0 * 256.0);
        }
        voice->rampCount -= count;
        if (voice->rampCount == 0) {
          voice->rampDeltaLeft = 0.0f;
          voice->rampDeltaRight = 0.0f;
          voice->rampCurrentLeft = voice->leftVolume * 256;
          voice->rampCurrentRight = voice->rightVolume * 256;
          if (count < planned) continue;  // the ramp cut the segment short
        }
      }
      if (!endDue) break;

      // The end point is reached.
      uint8_t mode = sample->loopMode;
      if (mode & LOOP_FORWARD) {
        position = WrapForward(position, sample);
      } else if (mode & LOOP_PINGPONG) {
        position = WrapPingPong(position, sample, voice->direction);
      } else {
        voice->sample = nullptr;
        position = 0;
        break;
      }
      if (framesLeft == 0) break;
    }
    voice->position = (int32_t)(position >> 32);
    voice->positionFrac = (uint32_t)position;
  }
}
