// Mixer voices and the voice mixer.
#pragma once
#include <stdint.h>

#include "song/song.h"

enum : int32_t { DIR_FORWARD = 1, DIR_BACKWARD = 2 };

struct Voice {
  int32_t index;             // own number in Mixer::voices, 0..63
  int32_t actualVolume;      // voice volume last computed by UpdateVoice (compact playback), 0..128 (up to 508)
  int32_t actualPan;         // voice pan last set by UpdateVoice (compact playback), 0..255
  Sample* sample;            // sample playing; null = silent, skipped
  int32_t leftVolume;        // left gain in steps of the mixer's volume unit (compact: 1/255,
                             // tracker: 2^-22, each times the player's gain), 0..2^22
  int32_t rightVolume;       // right gain, the same steps
  int32_t position;          // whole play position, frames from the start of data
  uint32_t positionFrac;     // fraction of the position, units of 2^-32 frame
  uint32_t speedFrac;        // fraction of the step, 2^-32 frame per output frame
  int32_t speedInt;          // whole step, frames per output frame, 0..255
  int32_t direction;         // DIR_FORWARD or DIR_BACKWARD (any value but 1 is backward)
  int32_t rampTargetLeft;    // leftVolume the running ramp was started for
  int32_t rampTargetRight;   // rightVolume the running ramp was started for
  int32_t rampCurrentLeft;   // left level reached, 1/256 steps of leftVolume, 0..2^30
  int32_t rampCurrentRight;  // right level reached, same scale
  float rampDeltaLeft;       // left gain change per frame during the ramp (1.0 = unity)
  float rampDeltaRight;      // right gain change per frame during the ramp
  int32_t rampCount;         // frames left in the ramp; 0 = none
  int32_t leftBehind;        // 1 once a new note has moved to the partner voice: nothing sets
                             // this voice's gains again, so it ends once silent; else 0
};

// The steps of a voice's gains by playback mode: 255 to unity in compact playback (its
// 1/255 steps), 2^22 in tracker playback (finer than the tracker's float gains need).
constexpr double kCompactVolumeSteps = 255.0;
constexpr double kTrackerVolumeSteps = 4194304.0;

// One player's mixer: its voices (channel i drives voice i or its partner i + 32), the
// length of its volume ramps and the gain of a volume step.
struct Mixer {
  uint32_t rampLength;   // frames of a volume ramp: mix rate x 128 / 44100, >= 1
  float rampReciprocal;  // 1 / rampLength as a 32-bit float
  uint32_t muted;        // bit i set: the voices of channel i are mixed at gain 0 (they still move)
  int32_t silentChannels;  // the last this many channels have no voices (the song has fewer than 32), 0..32
  float volumeUnit;      // gain of one step of leftVolume, 1.0 = unity: (float)(gain / steps)
  double volumeSteps;    // steps to unity, 1 / volumeUnit as steps / gain (255 at 0 dB in compact)
  Voice voices[64];      // voice i has index i
};

// Sets the mixer's volume unit for a mode's steps (kCompactVolumeSteps or
// kTrackerVolumeSteps) and a gain factor (1.0 = 0 dB).
void MixSetVolumeUnit(Mixer* mixer, double steps, double gain);

// Adds frameCount frames of the mixer's voices into destination: their left floats from
// destination on, their right ones from destination + mixkernel::kRightOffset on.
void MixVoices(Mixer* mixer, float* destination, int32_t frameCount);

// The mixer's inner loops. Every processor here has SSE2 (two frames at a time); AVX2
// kernels work four frames at a time and the AVX-512 one (64-bit builds) eight, where the
// processor and the system allow it. All give the same output to the bit.
enum MixKernel : int32_t { MIX_KERNEL_SSE2 = 0, MIX_KERNEL_AVX2 = 1, MIX_KERNEL_AVX512 = 2 };

// Whether this processor and system can run the kernel.
bool MixKernelSupported(MixKernel kernel);

// Makes MixVoices use the kernel from its next call; false (and nothing changes) when the
// kernel is not supported here. Without a call, the first MixVoices takes the widest one.
bool MixUseKernel(MixKernel kernel);

// The kernel MixVoices uses; picks the widest supported one when none is chosen yet.
MixKernel MixActiveKernel();
