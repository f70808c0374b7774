// Small songs played with the tracker's rules, driven tick by tick: the engine's records
// built directly (as in sequencer_fixture.h) and a player started on them in tracker
// playback.
#pragma once
#include <functional>
#include <vector>

#include "sequencer_fixture.h"

namespace trackertest {

// Effect numbers as stored in the file, for the letters.
enum : uint8_t { FX_G = 0x10, FX_H = 0x11, FX_K = 0x14, FX_L = 0x15, FX_P = 0x19, FX_R = 0x1B, FX_T = 0x1D, FX_X = 0x21 };
const uint8_t kRelease = 255;
const uint8_t kC4 = 49;  // cell note of C-4 (0-based note 48): linear period 4608

class TrackerSong : public seqtest::TestSong {
 public:
  using seqtest::TestSong::TestSong;

  void Begin() { Start(PLAYBACK_TRACKER); }
  void Step(int count = 1) { Tick(count); }
  // One value per tick, read after each of the next count ticks.
  std::vector<int> Trace(int count, const std::function<int()>& read) {
    std::vector<int> values;
    for (int i = 0; i < count; i++) {
      Step();
      values.push_back(read());
    }
    return values;
  }
  // (order, row) of each of the next count rows, as each row starts.
  std::vector<std::pair<int, int>> Rows(int count) {
    std::vector<std::pair<int, int>> rows;
    while ((int)rows.size() < count) {
      bool starts = player.tick == 0;
      Step();
      if (starts) rows.push_back({player.order, player.row});
    }
    return rows;
  }
};

}  // namespace trackertest
