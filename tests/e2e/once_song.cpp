// Writes a song of exactly 3 s once through (25 rows at speed 6 and 125 BPM: 120 ms a
// row), a looped tone throughout, for the end-to-end test of a player built to play its
// song once and end (BRINDLEWICK_TIME_LIMIT_MS=song).
// Usage: once_song OUTPUT.xm
#include <stdio.h>

#include <cmath>
#include <vector>

#include "xmwriter/xm_writer.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: once_song OUTPUT.xm\n");
    return 2;
  }
  xmw::Song song;
  song.name = "once";
  song.channels = 1;
  xmw::Instrument instrument;
  xmw::Sample sample;
  for (int i = 0; i < 64; i++) sample.frames.push_back((int16_t)(60 * std::sin(6.283185307179586 * i / 64)));
  sample.loop = xmw::kForward;
  sample.loopLength = 64;
  instrument.samples.push_back(sample);
  song.instruments.push_back(instrument);
  xmw::Pattern& pattern = song.AddPattern(25);
  pattern.at(0, 0) = {49, 1, 0, 0, 0};
  song.orders = {0};
  std::vector<uint8_t> bytes = xmw::Write(song);
  FILE* out = fopen(argv[1], "wb");
  bool written = out && fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  if (out && fclose(out) != 0) written = false;
  if (!written) {
    fprintf(stderr, "once_song: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
