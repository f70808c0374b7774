// The two renderers of the peer check.
#include "peer/peer_render.h"

#include <algorithm>
#include <sstream>

#include <libopenmpt/libopenmpt.hpp>

#include "brindlewick.h"

namespace peer {

// Our side: the frames from one player; where each tick starts and which row it plays
// from a second player of the same song that plays the ticks without mixing them. A tick
// starts where the frames of the one before end, whatever the blocks, and the song's
// path through rows and orders does not depend on the mixing, so both players go the
// same way.
Rendering RenderOurs(const std::vector<uint8_t>& file, uint8_t playback, int64_t frames) {
  Rendering out;
  bw_song* song = nullptr;
  if (bw_song_load(file.data(), file.size(), &song, nullptr) != BW_OK) return out;
  bw_player* player = nullptr;
  bw_player* walker = nullptr;
  if (bw_player_new(song, playback, 44100, &player) == BW_OK &&
      bw_player_new(song, playback, 44100, &walker) == BW_OK) {
    out.loaded = true;
    out.pcm.resize((size_t)frames * 2);
    for (int64_t done = 0; done < frames;) {
      int32_t n = (int32_t)std::min<int64_t>(4096, frames - done);
      bw_render(player, out.pcm.data() + 2 * done, n);
      done += n;
    }
    for (int64_t tickFrame = 0; tickFrame < frames;) {
      int32_t length = bw_player_skip_tick(walker);
      bw_position position;
      bw_player_get_position(walker, &position);
      out.ticks.push_back(tickFrame);
      if (out.rows.empty() || out.rows.back().order != position.order || out.rows.back().row != position.row)
        out.rows.push_back(RowStart{tickFrame, position.order, position.row});
      if (length < 1) break;
      tickFrame += length;
    }
  }
  bw_player_free(walker);
  bw_player_free(player);
  bw_song_free(song);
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
