// Writes the song that the player carries. Usage: songgen OUTPUT.xm
#include <stdio.h>

#include <cmath>

#include "xmwriter/xm_writer.h"

// Builds a one-pattern, four-channel song with a single looped sine instrument and writes it as XM
// bytes to the path given on the command line. Tone makes the sample; main adds it as instrument
// 1, steps notes across the channels, sets a one-entry order list and serializes everything with
// xmw::Write.
static xmw::Sample Tone(int frames, double cycles) {
  xmw::Sample s;
  s.sixteenBit = true;
  // Amplitude 12000 leaves headroom below 32767; with a whole number of cycles, the last frame
  // leads smoothly back into frame 0 of the loop.
  for (int i = 0; i < frames; i++) s.frames.push_back((int16_t)lrint(12000.0 * std::sin(6.283185307179586 * cycles * i / frames)));
  s.loop = xmw::kForward;
  s.loopStart = 0;
  s.loopLength = (uint32_t)frames;
  return s;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: songgen OUTPUT.xm\n");
    return 2;
  }
  xmw::Song song;
  song.name = "Brindlewick";
  song.channels = 4;
  xmw::Instrument lead;
  lead.name = "sine";
  lead.samples.push_back(Tone(64, 1));
  lead.volume.points = {{0, 64}, {8, 48}, {32, 0}};
  lead.volume.type = 1;
  song.instruments.push_back(lead);
  xmw::Pattern& p = song.AddPattern(64);
  const uint8_t notes[] = {49, 53, 56, 61};
  // Each step of four rows moves one channel right: rows 0, 4, 8 and 12 put 49, 53, 56 and 61 on
  // channels 0 to 3, and row 16 starts over on channel 0.
  for (int r = 0; r < 64; r += 4) p.at(r, (r / 4) % 4) = {notes[(r / 4) % 4], 1, 0, 0, 0};
  song.orders = {0};
  std::vector<uint8_t> bytes = xmw::Write(song);
  FILE* f = fopen(argv[1], "wb");
  // Exits with 1 if opening, writing all bytes or closing fails; a wrong argument count exits with
  // 2.
  if (!f || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || fclose(f) != 0) {
    fprintf(stderr, "songgen: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
