// The two renderers of the peer check.
#include "peer/peer_render.h"

#include <algorithm>
#include <sstream>

#include <libopenmpt/libopenmpt.hpp>

#include "mixer/render.h"
#include "song/song.h"
#include "test_support.h"

namespace peer {

namespace {

// Our side: the song's tick function is wrapped to note where each tick starts and
// which row it plays. The frame of a tick follows from the block being rendered: the
// first tick of a block comes after the frames left of the previous tick, every later
// one a tick's length after the one before.
TickFunction realTick;
Rendering* recording;
int64_t nextTickFrame;

void RecordingTick(Song* song) {
  realTick(song);
  recording->ticks.push_back(nextTickFrame);
  if (recording->rows.empty() || recording->rows.back().order != song->order ||
      recording->rows.back().row != song->row)
    recording->rows.push_back(RowStart{nextTickFrame, song->order, song->row});
  nextTickFrame += song->samplesPerTick;
}

}  // namespace

Rendering RenderOurs(const std::vector<uint8_t>& file, uint8_t playback, int64_t frames) {
  Rendering out;
  Song* song = test::LoadSongFromBytes(file);
  if (!song) return out;
  song->playback = playback;
  recording = &out;
  if (PlaybackReset(song) && PlaybackAllocateRing()) {
    // The reset picks the mode's tick function: wrap it only after.
    realTick = song->tickFunction;
    song->tickFunction = RecordingTick;
    out.loaded = true;
    out.pcm.reserve((size_t)frames * 2);
    for (int64_t done = 0; done < frames;) {
      int32_t block = fillIndex;
      nextTickFrame = done + song->tickSamplesLeft;
      RenderBlock();
      int64_t n = std::min<int64_t>(blockLength, frames - done);
      const int16_t* pcm = waveBuffer + (size_t)block * blockLength * 2;
      out.pcm.insert(out.pcm.end(), pcm, pcm + 2 * n);
      done += n;
    }
  }
  PlaybackReleaseRing();
  SongFree(song);
  recording = nullptr;
  return out;
}

Rendering RenderLibopenmpt(const std::vector<uint8_t>& file, int64_t maxFrames) {
  Rendering out;
  std::ostringstream log;
  try {
    openmpt::module module(file.data(), file.size(), log);
    module.set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, 2);  // linear
    module.set_render_param(openmpt::module::RENDER_STEREOSEPARATION_PERCENT, 100);
    module.set_render_param(openmpt::module::RENDER_VOLUMERAMPING_STRENGTH, 3);  // ms; ours is 128 frames
    module.ctl_set_boolean("render.resampler.emulate_amiga", false);
    module.ctl_set_integer("dither", 0);
    module.set_repeat_count(0);
    out.loaded = true;
    // It plays a short fade after the song's last row; the song ends where its length says.
    int64_t length = (int64_t)(module.get_duration_seconds() * 44100.0 + 0.5);
    // Small reads, so that the position it reports after each marks a row change closely.
    const int32_t chunk = 49;
    std::vector<int16_t> buffer(2 * chunk);
    int64_t done = 0, limit = std::min(maxFrames, length);
    if (length <= maxFrames) out.songEndFrame = length;
    while (done < limit) {
      int32_t want = (int32_t)std::min<int64_t>(chunk, limit - done);
      size_t got = module.read_interleaved_stereo(44100, want, buffer.data());
      if (got == 0) break;
      int32_t order = module.get_current_order(), row = module.get_current_row();
      if (out.rows.empty() || out.rows.back().order != order || out.rows.back().row != row)
        out.rows.push_back(RowStart{done, order, row});
      out.pcm.insert(out.pcm.end(), buffer.begin(), buffer.begin() + 2 * (ptrdiff_t)got);
      done += (int64_t)got;
      if ((int32_t)got < want) break;
    }
  } catch (const std::exception&) {
    out.loaded = false;
  }
  return out;
}

}  // namespace peer
