// The voice mixer: adds the sounding voices into the float mix buffer with linear
// interpolation, forward and ping-pong loops, end-of-sample stops and volume ramps.
//
// Each voice is mixed in segments. A segment's length is planned once, before its frames
// are mixed: up to the end point of the sample or loop, the end of a volume ramp, or the
// end of the span, whichever comes first. The loops over the frames of a segment test
// nothing; the event that ends the segment is handled after it. Those loops are the
// kernels in mix_kernels_*.cpp: SSE2 everywhere, AVX2 and AVX-512 where the processor has
// them, all giving the same floats to the bit. A voice whose gains are both 0, with no
// ramp running, is not mixed at all: its segments are planned and its end points passed
// as for any voice, and its position moves as the kernels would move it (MoveSilently);
// one that a new note has left behind on its channel simply ends. A short forward loop
// would end a segment every few frames: where the loader has kept a copy of it repeated
// (song/loop_copy.h), the passes of a voice at fixed gains that go as their own segments
// would (PlanLoopRun) are mixed from the copy in one kernel call.
//
// Inside a segment the play position is carried as a 64-bit value in units of 2^-31 frame
// (whole frames in the upper bits, the upper 31 bits of the fraction below). Each frame
// of the 32.32 position drops the lowest fraction bit before the step is added (forward)
// or subtracted (backward); in 2^-31 units that is exactly one addition of a constant:
// step >> 1 forward, (step >> 1) + (step & 1) backward, and after at least one frame the
// lowest bit of the 32.32 position equals the step's lowest bit.
#include <atomic>

#include "base/cpu_features.h"
#include "base/fmath.h"
#include "mixer/ceiling_divide.h"
#include "mixer/mix_kernels.h"
#include "mixer/voice.h"
#include "song/loop_copy.h"

namespace {

const double kInv256 = 1.0 / 256.0;               // exact

// The gain of a volume step and the steps to unity. A player build fixes its mode and its
// gain (BRINDLEWICK_GAIN_DB, 0 unless the build names one): its mixer takes them as
// constants, and at 0 dB in compact playback they are 1/255 as a 32-bit float and 255.
#ifdef BRINDLEWICK_FIXED_PLAYBACK
#ifndef BRINDLEWICK_GAIN_DB
#define BRINDLEWICK_GAIN_DB 0
#endif
constexpr double kFixedSteps = BRINDLEWICK_FIXED_PLAYBACK == 1 ? kTrackerVolumeSteps : kCompactVolumeSteps;
constexpr double kFixedGain = DecibelGain(BRINDLEWICK_GAIN_DB);
inline float VolumeUnit(const Mixer*) { return (float)(kFixedGain / kFixedSteps); }
inline double VolumeSteps(const Mixer*) { return kFixedSteps / kFixedGain; }
#else
inline float VolumeUnit(const Mixer* mixer) { return mixer->volumeUnit; }
inline double VolumeSteps(const Mixer* mixer) { return mixer->volumeSteps; }
#endif
// Stands in for a zero step when the end point is counted (the step of 256 Hz at 44100 Hz),
// so that the count never divides by zero.
const uint32_t kZeroStepSubstitute = 0x017C6F8Cu;
const int64_t kNoEndDistance = (int64_t)1 << 56;  // 2^24 frames in 32.32

// Frames whose read position would lie before frame 0 (the last frame of a backward
// segment that overshoots a loop starting at frame 0) read the sample at frame 0.
void MixHeldAtStart(float* out, double v, int32_t count, bool ramp, double& levelLeft, double& levelRight,
                    double deltaLeft, double deltaRight) {
  for (int32_t i = 0; i < count; i++) {
    mixkernel::AddFrame(out, v, levelLeft, levelRight);
    if (ramp) {
      levelLeft += deltaLeft;
      levelRight += deltaRight;
    }
    out++;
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
  if (whole >= loopEnd) {
    uint32_t beyond = (uint32_t)(whole - loopEnd);
    uint64_t times = beyond < length ? 1 : beyond / length + 1;
    position -= (int64_t)(times * length << 32);
  }
  return position < 0 ? 0 : position;
}

// Moves a ping-pong position by whole round trips (a mirror at each end) to within one
// round trip of the loop, on the side the next mirror works from.
void SkipRoundTrips(int64_t& position, int64_t loopStart, int64_t loopEnd, uint32_t roundTrip, bool atEnd) {
  int64_t whole = position >> 32;
  if (atEnd && whole >= loopEnd + roundTrip) {
    uint64_t pairs = (uint32_t)(whole - loopEnd - roundTrip) / roundTrip + 1;
    position -= (int64_t)(pairs * roundTrip << 32);
  } else if (!atEnd && whole < loopStart - roundTrip) {
    uint64_t pairs = (uint32_t)(loopStart - roundTrip - whole - 1) / roundTrip + 1;
    position += (int64_t)(pairs * roundTrip << 32);
  }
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
  // that, so the pairs before are skipped at once (but in a build that puts its size
  // first). The result is the same.
  if (!SIZE_FIRST) SkipRoundTrips(position, loopStart, loopEnd, roundTrip, atEnd);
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

// A voice's step per output frame, in the forms the planning and the kernels use.
struct VoiceStep {
  uint64_t whole;      // 32.32 frames per output frame
  uint32_t step8;      // the same without its low 8 bits (24.8), never 0
  int64_t forward31;   // per frame forward, 2^-31 frame units
  int64_t backward31;  // per frame backward (negative), 2^-31 frame units
};

VoiceStep StepOf(const Voice* voice) {
  VoiceStep s;
  s.whole = ((uint64_t)(uint32_t)voice->speedInt << 32) | voice->speedFrac;
  s.step8 = ((uint32_t)voice->speedInt << 24) + (voice->speedFrac >> 8);
  if (voice->speedInt == 0 && voice->speedFrac == 0) s.step8 = kZeroStepSubstitute >> 8;
  s.forward31 = (int64_t)(s.whole >> 1);
  s.backward31 = -(int64_t)((s.whole >> 1) + (s.whole & 1));
  return s;
}

// The frames of a segment up to an end point distance away (32.32 frames), or framesLeft
// when the end point lies beyond them; endDue tells which. guess: a count it may be near.
inline int32_t FramesToEnd(int64_t distance, int32_t framesLeft, const VoiceStep& step, uint32_t guess,
                           bool& endDue) {
  endDue = false;
  if (distance >= kNoEndDistance) return framesLeft;
  // N = ceiling(d / step8) with d the distance without its low 8 bits; N <= framesLeft
  // exactly when d <= framesLeft x step8, so the division is needed only then, and not at
  // all for N of 0 or 1 (short loops at large steps end a segment every frame).
  uint64_t d = distance <= 0 ? 0 : (uint64_t)distance >> 8;
  if (d > (uint64_t)(uint32_t)framesLeft * step.step8) return framesLeft;
  endDue = true;
  if (d == 0) return 0;
  if (d <= step.step8) return 1;
  if (SIZE_FIRST) return (int32_t)DivideRoundingUp(d, step.step8);
  return (int32_t)DivideRoundingUpNear(d, step.step8, guess);
}

// The frames of the next segment up to the end point of the sample or loop, or framesLeft
// when the end point lies beyond them; endDue tells which.
inline int32_t PlanFrames(const Voice* voice, const Sample* sample, int64_t position, int32_t framesLeft,
                          const VoiceStep& step, int32_t guess, bool& endDue) {
  int64_t distance;
  if (voice->direction == DIR_FORWARD) {
    int64_t endPoint = (int64_t)sample->loopStart + sample->loopLength;
    if ((int64_t)(int32_t)(position >> 32) > endPoint) endPoint = sample->length;
    distance = (endPoint << 32) - position;
  } else {
    distance = position - ((int64_t)sample->loopStart << 32);
  }
  return FramesToEnd(distance, framesLeft, step, (uint32_t)guess, endDue);
}

// The end point reached: the position wraps (loops) or the voice stops (sample and
// position set to null and 0). Returns whether the voice plays on.
inline bool PassEndPoint(Voice* voice, const Sample* sample, int64_t& position) {
  uint8_t mode = sample->loopMode;
  if (mode & LOOP_FORWARD) {
    position = WrapForward(position, sample);
  } else if (mode & LOOP_PINGPONG) {
    position = WrapPingPong(position, sample, voice->direction);
  } else {
    voice->sample = nullptr;
    position = 0;
    return false;
  }
  return true;
}

// The rest of a call for a voice with no ramp and both gains 0: segments planned and end
// points passed as for any voice, each moving the position exactly as the kernels (and
// the frames held at the start) would, with nothing mixed. Returns the position reached.
int64_t MoveSilently(Voice* voice, const Sample* sample, int64_t position, int32_t framesLeft,
                     const VoiceStep& step) {
  int32_t lastCount = 0;
  for (;;) {
    bool endDue;
    int32_t count = PlanFrames(voice, sample, position, framesLeft, step, lastCount, endDue);
    lastCount = count;
    if (count > 0) {
      int64_t step31 = voice->direction == DIR_FORWARD ? step.forward31 : step.backward31;
      position = (int64_t)((uint64_t)((position >> 1) + (int64_t)count * step31) << 1) | (int64_t)(step.whole & 1);
      framesLeft -= count;
    }
    if (!endDue || !PassEndPoint(voice, sample, position) || framesLeft == 0) return position;
  }
}

// Passes through a loop with a copy, each planned as its own segment would be (the same
// counts and wraps) and taken while all its frames read inside the loop and it ends at or
// beyond the loop end: each wrap then takes the position back by whole loop lengths, and
// the copy read on holds the same values. A pass that reads past the loop end or ends a
// fraction short of it (counts in 24.8 can; the wrap then lands before the loop start) is
// left to the plain segments, as is one that would read past the end of the copy.
struct LoopRun {
  int32_t frames;  // output frames of the passes taken, 0 = none
  int64_t end;     // the 32.32 position after them, as the segments would leave it
};

// The whole passes after the first, at a step of at most the loop length (each pass then
// ends with one wrap), taken as the copy lasts: run holds the first. A pass that is taken
// reads the frames up to the first one at or beyond its end, the next pass starts that
// far beyond the loop start, and so the frames of every pass and where it starts follow
// from where the pass before ended (a remainder in the manner of a line drawn on a grid):
// no division or multiplication per pass. What is left to check is that the count
// planned for it (FramesToEnd) is that same count; the first pass that fails the check
// is not taken.
void TakeWholePasses(const Sample* sample, const VoiceStep& step, int64_t overshoot, int32_t framesLeft,
                     LoopRun& run) {
  const int64_t s = step.forward31;                                 // 2^-31 frame per frame, > 0
  const int64_t length31 = (int64_t)sample->loopLength << 31;       // the loop, 2^-31 frame units
  const int64_t fewer = length31 / s, extra = length31 - fewer * s;  // a pass: fewer or fewer + 1 frames
  const uint64_t step8 = step.step8;
  const uint64_t atFewer = (uint64_t)(fewer - 1) * step8;  // (n - 1) x step8 for n = fewer
  const uint64_t lengthFixed = (uint64_t)sample->loopLength << 32;
  const int64_t start31 = (int64_t)sample->loopStart << 31;
  const int64_t bit = (int64_t)(step.whole & 1);  // the lowest bit of every 32.32 position reached
  // overshoot: how far beyond the loop end (2^-31 frame units) the last pass taken ended,
  // so that the next starts as far beyond the loop start; below s.
  int64_t r = overshoot;
  for (uint32_t passes = LoopCopyFramesOf(sample) / sample->loopLength - 1; passes > 0; passes--) {
    bool longer = r < extra;  // the pass takes fewer + 1 frames
    int64_t n = fewer + longer;
    // FramesToEnd plans ceiling(d / step8) frames: n exactly when (n - 1) x step8 < d <= n x step8.
    uint64_t d = (lengthFixed - (uint64_t)(2 * r + bit)) >> 8;
    uint64_t below = longer ? atFewer + step8 : atFewer;
    if (d <= below || d > below + step8) break;
    int64_t left = framesLeft - run.frames;
    if (n > left) {
      // The span ends inside this pass: FramesToEnd plans its frames (d > left x step8).
      run.end = (int64_t)((uint64_t)(start31 + r + left * s) << 1) | bit;
      run.frames = framesLeft;
      return;
    }
    run.frames += (int32_t)n;
    r += longer ? s - extra : -extra;
    if (run.frames == framesLeft) break;
  }
  run.end = (int64_t)((uint64_t)(start31 + r) << 1) | bit;
}

LoopRun PlanLoopRun(const Sample* sample, int64_t position, int32_t framesLeft, const VoiceStep& step) {
  const int64_t loopEnd = (int64_t)sample->loopStart + sample->loopLength;
  const int64_t copyEnd = (int64_t)sample->loopStart + LoopCopyFramesOf(sample);  // frames read stay below
  const bool wholePasses = step.forward31 > 0 && step.forward31 <= ((int64_t)sample->loopLength << 31);
  uint32_t guess = 0;  // frames of the last pass
  int64_t shift = 0;   // frames the wraps have taken the position back by: how far on the copy is read
  LoopRun run = {0, position};
  while (run.frames < framesLeft) {
    bool endDue;
    int32_t count = FramesToEnd((loopEnd << 32) - position, framesLeft - run.frames, step, guess, endDue);
    int64_t end31 = (position >> 1) + (int64_t)count * step.forward31;
    int64_t last = (end31 - step.forward31) >> 31;  // the whole frame the pass's last frame reads
    if (count == 0 || last >= loopEnd || last + shift >= copyEnd) break;
    int64_t next = (int64_t)((uint64_t)end31 << 1) | (int64_t)(step.whole & 1);
    if (endDue) {
      if ((end31 >> 31) < loopEnd) break;
      guess = (uint32_t)count;
      int64_t wrapped = WrapForward(next, sample);
      shift += (next - wrapped) >> 32;
      next = wrapped;
    }
    run.frames += count;
    run.end = position = next;
    if (endDue && wholePasses && run.frames < framesLeft) {
      TakeWholePasses(sample, step, end31 - (loopEnd << 31), framesLeft, run);
      break;
    }
  }
  return run;
}

// Whether the voice can take passes from its sample's loop copy: forward, inside a
// forward loop that has one.
inline bool InLoopWithCopy(const Voice* voice, const Sample* sample, int64_t position) {
  if (!LoopCopyOf(sample) || voice->direction != DIR_FORWARD) return false;
  int64_t whole = position >> 32;
  return whole >= (int64_t)sample->loopStart && whole < (int64_t)sample->loopStart + sample->loopLength;
}

// The kernel MixVoices uses (a MixKernel), or -1 until the first call or MixUseKernel
// picks one. Read on the mixing thread, set by whichever thread calls MixUseKernel.
std::atomic<int32_t> activeKernel{-1};

}  // namespace

bool MixKernelSupported(MixKernel kernel) {
  if (kernel == MIX_KERNEL_SSE2) return true;
  if (kernel == MIX_KERNEL_AVX2) return MIX_HAVE_WIDE_KERNELS && CpuHasAvx2();
  if (kernel == MIX_KERNEL_AVX512) return MIX_HAVE_AVX512_KERNEL && CpuHasAvx512();
  return false;
}

bool MixUseKernel(MixKernel kernel) {
  if (!MixKernelSupported(kernel)) return false;
  activeKernel.store(kernel, std::memory_order_relaxed);
  return true;
}

MixKernel MixActiveKernel() {
  int32_t kernel = activeKernel.load(std::memory_order_relaxed);
  if (kernel < 0) {
    kernel = MixKernelSupported(MIX_KERNEL_AVX512) ? MIX_KERNEL_AVX512
             : MixKernelSupported(MIX_KERNEL_AVX2) ? MIX_KERNEL_AVX2
                                                    : MIX_KERNEL_SSE2;
    activeKernel.store(kernel, std::memory_order_relaxed);
  }
  return (MixKernel)kernel;
}

void MixSetVolumeUnit(Mixer* mixer, double steps, double gain) {
  mixer->volumeUnit = (float)(gain / steps);
  mixer->volumeSteps = steps / gain;
}

void MixVoices(Mixer* mixer, float* destination, int32_t frameCount) {
  const float rampReciprocal = mixer->rampReciprocal;
  const float volumeUnit = VolumeUnit(mixer);
  const double volumeSteps = VolumeSteps(mixer);
  if (frameCount <= 0) return;
  const MixKernel kernel = MixActiveKernel();
  // Segments of four frames or more go to the wide kernels.
  const bool wide = MIX_HAVE_WIDE_KERNELS && kernel != MIX_KERNEL_SSE2;
  mixkernel::PlainKernel widePlain = mixkernel::MixPlainAvx2;
  mixkernel::RampKernel wideRamp = mixkernel::MixRampAvx2;
#if MIX_HAVE_AVX512_KERNEL
  if (kernel == MIX_KERNEL_AVX512) {
    widePlain = mixkernel::MixPlainAvx512;
    wideRamp = mixkernel::MixRampAvx512;
  }
#endif
  // Channel c plays on voice c and its partner c + 32; the voices of channels the song
  // does not have are passed over (but in a build that puts its size first).
  const int32_t channels = 32 - mixer->silentChannels;
  for (int32_t voiceIndex = 0; voiceIndex < 64; voiceIndex++) {
    if (!SIZE_FIRST && (voiceIndex & 31) >= channels) {
      voiceIndex |= 31;  // on to the partners, or done
      continue;
    }
    Voice* voice = &mixer->voices[voiceIndex];
    Sample* sample = voice->sample;
    if (!sample) continue;
    // The gains heard: a muted channel's voices at 0 (they ramp there and back as for
    // any change of gain).
    const bool muted = (mixer->muted >> (voiceIndex & 31)) & 1;
    const int32_t leftVolume = muted ? 0 : voice->leftVolume;
    const int32_t rightVolume = muted ? 0 : voice->rightVolume;
    const int16_t* data = sample->data;
    float* out = destination;
    int32_t framesLeft = frameCount;
    int64_t position = (int64_t)(((uint64_t)(uint32_t)voice->position << 32) | voice->positionFrac);
    const VoiceStep step = StepOf(voice);
    // The fixed gains of segments without a ramp.
    const double gainLeft = (float)leftVolume * volumeUnit;
    const double gainRight = (float)rightVolume * volumeUnit;
    const bool silentGains = leftVolume == 0 && rightVolume == 0;
    bool settled = false;
    int32_t lastEndCount = 0;  // frames of this call's last segment that reached an end point

    for (;;) {
      // Volume ramp: continue the running one, or start one when the gains have moved.
      // Once a segment of this call has gone without a ramp, every later one does too
      // (the gains and levels stay as they are), and the decision would store the same
      // values again: it is skipped.
      bool ramp;
      if (settled) {
        ramp = false;
      } else if (voice->rampCount > 0 && leftVolume == voice->rampTargetLeft &&
                 rightVolume == voice->rampTargetRight) {
        ramp = true;
      } else {
        voice->rampTargetLeft = leftVolume;
        voice->rampTargetRight = rightVolume;
        int32_t diffLeft = leftVolume - (voice->rampCurrentLeft >> 8);
        int32_t diffRight = rightVolume - (voice->rampCurrentRight >> 8);
        voice->rampDeltaLeft = diffLeft ? (float)diffLeft * volumeUnit * rampReciprocal : 0.0f;
        voice->rampDeltaRight = diffRight ? (float)diffRight * volumeUnit * rampReciprocal : 0.0f;
        ramp = diffLeft != 0 || diffRight != 0;
        voice->rampCount = ramp ? (int32_t)mixer->rampLength : 0;
        settled = !ramp;
      }
      if (!ramp && silentGains) {
        // Both gains are exactly 0 and no ramp runs, for the rest of the call: each frame
        // would add v x 0, a zero, to its floats. Adding a zero leaves a float as it is,
        // but for turning a -0.0 into +0.0; and the sign of a zero cannot reach the
        // output: +0 and -0 add alike to any nonzero value, give a zero with any zero, and
        // both convert to PCM 0. So the frames are not mixed; the voice only moves.
        // A voice left behind by a new note is never raised again, and it is copied over
        // whole when a later note takes it: it ends here, as at the end of its sample.
        if (voice->leftBehind) {
          voice->sample = nullptr;
          position = 0;
          break;
        }
        // (A build that puts its size first mixes such a voice at its zero gains.)
        if (!SIZE_FIRST) {
          position = MoveSilently(voice, sample, position, framesLeft, step);
          break;
        }
      }

      if (!SIZE_FIRST && !ramp && InLoopWithCopy(voice, sample, position)) {
        LoopRun run = PlanLoopRun(sample, position, framesLeft, step);
        if (run.frames > 0) {
          // The run's frames read the copy from where the position lies in the first pass.
          int64_t from31 = (position >> 1) - ((int64_t)sample->loopStart << 31);
          mixkernel::PlainKernel plain = wide && run.frames >= 4 ? widePlain : mixkernel::MixPlainSse2;
          plain(out, LoopCopyOf(sample), from31, step.forward31, run.frames, gainLeft, gainRight);
          position = run.end;
          out += run.frames;
          framesLeft -= run.frames;
          if (framesLeft == 0) break;
          continue;  // more passes from the start of the copy, or the pass that could not be taken
        }
      }

      bool forward = voice->direction == DIR_FORWARD;
      bool endDue;
      int32_t count = PlanFrames(voice, sample, position, framesLeft, step, lastEndCount, endDue);
      if (endDue) lastEndCount = count;
      int32_t planned = count;
      if (ramp && count > voice->rampCount) count = voice->rampCount;

      // Mix the segment.
      double levelLeft = gainLeft, levelRight = gainRight, deltaLeft = 0.0, deltaRight = 0.0;
      if (ramp) {
        levelLeft = (double)voice->rampCurrentLeft * kInv256 * (double)volumeUnit;
        levelRight = (double)voice->rampCurrentRight * kInv256 * (double)volumeUnit;
        deltaLeft = voice->rampDeltaLeft;
        deltaRight = voice->rampDeltaRight;
      }
      if (count > 0) {
        int64_t step31 = forward ? step.forward31 : step.backward31;
        int64_t pos31 = position >> 1;
        int32_t readable = count;
        if (!forward && pos31 + (int64_t)(count - 1) * step31 < 0) {
          // The planned count overshoots the loop start of a loop at frame 0: the last
          // frame would read before the data. Those frames read frame 0 instead.
          // Only the last frame or two can lie there, so count them off from the end.
          while (readable > 0 && pos31 + (int64_t)(readable - 1) * step31 < 0) readable--;
        }
        int64_t end31;
        if (ramp) {
          mixkernel::RampKernel rampKernel = wide && readable >= 4 ? wideRamp : mixkernel::MixRampSse2;
          end31 = rampKernel(out, data, pos31, step31, readable, levelLeft, levelRight, deltaLeft, deltaRight);
        } else if (readable == 1) {  // one frame (a short loop at a large step), right here
          mixkernel::AddFrame(out, mixkernel::ValueAt(data, pos31), gainLeft, gainRight);
          end31 = pos31 + step31;
        } else {
          mixkernel::PlainKernel plain = wide && readable >= 4 ? widePlain : mixkernel::MixPlainSse2;
          end31 = plain(out, data, pos31, step31, readable, gainLeft, gainRight);
        }
        if (readable < count) {
          MixHeldAtStart(out + readable, (double)data[0], count - readable, ramp, levelLeft, levelRight,
                         deltaLeft, deltaRight);
          end31 += (int64_t)(count - readable) * step31;
        }
        position = (int64_t)((uint64_t)end31 << 1) | (int64_t)(step.whole & 1);
        out += count;
        framesLeft -= count;
      }

      // Ramp bookkeeping.
      if (ramp) {
        if (count > 0) {
          voice->rampCurrentLeft = RoundHalfEven(levelLeft * volumeSteps * 256.0);
          voice->rampCurrentRight = RoundHalfEven(levelRight * volumeSteps * 256.0);
        }
        voice->rampCount -= count;
        if (voice->rampCount == 0) {
          voice->rampDeltaLeft = 0.0f;
          voice->rampDeltaRight = 0.0f;
          voice->rampCurrentLeft = leftVolume * 256;
          voice->rampCurrentRight = rightVolume * 256;
          if (count < planned) continue;  // the ramp cut the segment short
        }
      }
      if (!endDue || !PassEndPoint(voice, sample, position) || framesLeft == 0) break;
    }
    voice->position = (int32_t)(position >> 32);
    voice->positionFrac = (uint32_t)position;
  }
}
