// Renders one XM file two ways for the peer check: with our engine (through the library's
// public calls, as xmrender does) and with libopenmpt set up to resemble our mixer (linear
// interpolation, full stereo separation, short volume ramps). Both give 16-bit stereo PCM
// at 44100 Hz and where each row started.
#pragma once
#include <stdint.h>

#include <vector>

namespace peer {

struct RowStart {
  int64_t frame;  // output frame at which the row began to play
  int32_t order;  // order position, 0..255
  int32_t row;    // row within the pattern, 0..255
};

struct Rendering {
  std::vector<int16_t> pcm;       // left, right, left, ... 16-bit values
  std::vector<RowStart> rows;     // every change of the playing row, in time order
  std::vector<int64_t> ticks;     // ours only: the first frame of every tick
  int64_t songEndFrame = -1;      // libopenmpt only: where it ended the song; -1 when cut by the limit
  bool loaded = false;            // false when the renderer refused the file
  int64_t Frames() const { return (int64_t)pcm.size() / 2; }
};

// Our engine in the given playback mode (BW_PLAYBACK_*), for exactly `frames` frames.
Rendering RenderOurs(const std::vector<uint8_t>& file, uint8_t playback, int64_t frames);

// libopenmpt, until the song's end (played once) or `maxFrames`.
Rendering RenderLibopenmpt(const std::vector<uint8_t>& file, int64_t maxFrames);

}  // namespace peer
