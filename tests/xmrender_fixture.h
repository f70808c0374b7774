// The fixture of the xmrender tests (xmrender_test.cpp, xmrender_song_test.cpp): songs
// written with the XM writer, the WAV files the program writes read back, and the
// program run with its output captured.
#pragma once
#include <gtest/gtest.h>
#include <stdint.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "tool_test.h"
#include "xmwriter/xm_writer.h"

namespace test {

namespace fs = std::filesystem;

// A song of one instrument: a 64-frame sine cycle on a forward loop, one note on row 0.
inline xmw::Song SineSong(uint8_t note) {
  xmw::Song song;
  song.channels = 2;
  xmw::Sample s;
  s.sixteenBit = true;
  for (int i = 0; i < 64; i++) s.frames.push_back((int16_t)std::lrint(16000.0 * std::sin(6.283185307179586 * i / 64.0)));
  s.loop = xmw::kForward;
  s.loopStart = 0;
  s.loopLength = 64;
  xmw::Instrument ins;
  ins.samples.push_back(s);
  song.instruments.push_back(ins);
  xmw::Pattern& p = song.AddPattern(64);
  p.at(0, 0) = {note, 1, 0, 0, 0};
  song.orders = {0};
  return song;
}


inline uint32_t Le32(const std::string& b, size_t at) {
  return (uint8_t)b[at] | (uint8_t)b[at + 1] << 8 | (uint8_t)b[at + 2] << 16 | (uint32_t)(uint8_t)b[at + 3] << 24;
}
inline uint16_t Le16(const std::string& b, size_t at) { return (uint16_t)((uint8_t)b[at] | (uint8_t)b[at + 1] << 8); }

struct Wav {
  bool valid = false;
  std::vector<int16_t> pcm;  // interleaved left, right
  size_t frames() const { return pcm.size() / 2; }
};

// Parses a canonical 44-byte-header PCM WAV and checks every header field.
inline Wav ReadWav(const fs::path& path, uint32_t rate = 44100) {
  Wav wav;
  std::string b = ReadFile(path);
  EXPECT_GE(b.size(), 44u);
  if (b.size() < 44) return wav;
  EXPECT_EQ(b.substr(0, 4), "RIFF");
  EXPECT_EQ(Le32(b, 4), b.size() - 8);
  EXPECT_EQ(b.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(Le32(b, 16), 16u);
  EXPECT_EQ(Le16(b, 20), 1);  // PCM
  EXPECT_EQ(Le16(b, 22), 2);  // stereo
  EXPECT_EQ(Le32(b, 24), rate);
  EXPECT_EQ(Le32(b, 28), rate * 4);
  EXPECT_EQ(Le16(b, 32), 4);
  EXPECT_EQ(Le16(b, 34), 16);
  EXPECT_EQ(b.substr(36, 4), "data");
  EXPECT_EQ(Le32(b, 40), b.size() - 44);
  wav.pcm.resize((b.size() - 44) / 2);
  for (size_t i = 0; i < wav.pcm.size(); i++) wav.pcm[i] = (int16_t)Le16(b, 44 + 2 * i);
  wav.valid = !::testing::Test::HasFailure();
  return wav;
}

// Frequency of the left channel between two times, from its rising zero crossings
// (each placed between its two frames by linear interpolation).
inline double MeasureFrequency(const Wav& wav, double fromSeconds, double toSeconds, double rate = 44100) {
  size_t from = (size_t)(fromSeconds * rate), to = (size_t)(toSeconds * rate);
  double first = -1, last = -1;
  int crossings = 0;
  for (size_t f = from; f + 1 < to && f + 1 < wav.frames(); f++) {
    double a = wav.pcm[2 * f], b = wav.pcm[2 * f + 2];
    if (a < 0 && b >= 0) {
      double t = (double)f + (-a) / (b - a);
      if (first < 0) first = t;
      last = t;
      crossings++;
    }
  }
  if (crossings < 2) return 0;
  return (crossings - 1) / ((last - first) / rate);
}

class XmRenderTest : public test::ToolTest {
 protected:
  // Runs xmrender with the arguments.
  int Run(const std::string& arguments) { return RunShell(std::string(XMRENDER_PATH) + " " + arguments); }

  // Names in the folder other than the given ones and the captured output.
  std::vector<std::string> OtherFiles(std::vector<std::string> known) {
    known.push_back("stdout.txt");
    known.push_back("stderr.txt");
    std::vector<std::string> others;
    for (const auto& entry : fs::directory_iterator(dir)) {
      std::string name = entry.path().filename().string();
      bool isKnown = false;
      for (const std::string& k : known) isKnown = isKnown || k == name;
      if (!isKnown) others.push_back(name);
    }
    return others;
  }
};

}  // namespace test
