/*
 * Times libxmp and libopenmpt rendering the same song bytes, with process CPU time read only
 * around each render loop, so loading and player set-up are not counted. Both renders reuse one
 * chunk-sized 16-bit buffer and fold its first sample into the volatile sink. A negative return
 * means the song could not be loaded or played through.
 */
#include "peer_timing.h"

#include <libopenmpt/libopenmpt.hpp>
#include <time.h>
#include <xmp.h>

#include <fstream>
#include <iterator>

namespace {
volatile uint64_t sink;  // keeps the renders' output observable
}  // namespace

double ProcessCpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

double RenderXmp(const std::vector<uint8_t>& bytes, int64_t frames) {
  xmp_context context = xmp_create_context();
  if (xmp_load_module_from_memory(context, (void*)bytes.data(), (long)bytes.size()) != 0) {
    xmp_free_context(context);
    return -1;
  }
  double taken = -1;
  if (xmp_start_player(context, kPeerRate, 0) == 0) {  // 0: stereo, signed 16-bit
    xmp_set_player(context, XMP_PLAYER_INTERP, XMP_INTERP_LINEAR);
    std::vector<int16_t> buffer(kPeerChunk * 2);
    double start = ProcessCpuSeconds();
    bool ended = false;
    // Counts whole chunks, so the render may run past `frames`: 44100 frames take 50 chunks of
    // 884, which is 44200 frames.
    for (int64_t done = 0; done < frames && !ended; done += kPeerChunk) {
      // The length is in bytes, 4 per stereo 16-bit frame: 884 frames are 3536 bytes.
      ended = xmp_play_buffer(context, buffer.data(), kPeerChunk * 4, 0) != 0;  // 0: loop for ever
      sink = sink + (uint16_t)buffer[0];
    }
    // A song that ended early rendered fewer frames than asked, so it reports failure rather than
    // a shorter time.
    taken = ended ? -1 : ProcessCpuSeconds() - start;
    xmp_end_player(context);
  }
  // Runs on both paths, also when the player failed to start.
  xmp_release_module(context);
  xmp_free_context(context);
  return taken;
}

double RenderOpenmpt(const std::vector<uint8_t>& bytes, int64_t frames) {
  try {
    openmpt::module module(bytes.data(), bytes.size());
    // With endless repeat, a zero-frame read can only mean failure, so it returns -1.
    module.set_repeat_count(-1);  // for ever
    module.set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, 2);  // linear
    std::vector<int16_t> buffer(kPeerChunk * 2);
    double start = ProcessCpuSeconds();
    for (int64_t done = 0; done < frames; done += kPeerChunk) {
      if (module.read_interleaved_stereo(kPeerRate, kPeerChunk, buffer.data()) == 0) return -1;
      sink = sink + (uint16_t)buffer[0];
    }
    return ProcessCpuSeconds() - start;
  } catch (...) {
    return -1;
  }
}

std::vector<uint8_t> ReadWholeFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
