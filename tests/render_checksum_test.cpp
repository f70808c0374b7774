// The rendered PCM held to the bit: FNV-1a 64 checksums of renders through the whole
// engine in-process (load, playback reset, ring, block renderer, mixer, PCM conversion),
// taken before any speed work on the mixer or the renderer. A change that is meant to
// keep the output must leave every value here as it is; a change to what the player
// plays (or to the embedded song) must update the values deliberately.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "io/embedded_song.h"
#include "mixer/render.h"
#include "song/song.h"
#include "test_support.h"
#include "xmwriter/xm_writer.h"

namespace {

const uint64_t kFnvBasis = 0xcbf29ce484222325ull;

uint64_t Fnv1a64(uint64_t h, const uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; i++) {
    h ^= bytes[i];
    h *= 0x100000001b3ull;
  }
  return h;
}

// Checksum of the first `frames` frames that playback hands to the device, as
// little-endian 16-bit stereo bytes. 0 when the loader refuses the song.
// sounding, when given, receives the number of non-zero 16-bit values.
uint64_t RenderChecksum(const std::vector<uint8_t>& bytes, int64_t frames, int64_t* sounding = nullptr) {
  Song* song = test::LoadSongFromBytes(bytes);
  if (!song) return 0;
  EXPECT_TRUE(PlaybackReset(song));
  EXPECT_TRUE(PlaybackAllocateRing());
  uint64_t h = kFnvBasis;
  std::vector<uint8_t> le;
  for (int64_t done = 0; done < frames && waveBuffer;) {
    int32_t block = fillIndex;
    RenderBlock();
    int64_t n = std::min<int64_t>(blockLength, frames - done);
    const int16_t* pcm = waveBuffer + (size_t)block * blockLength * 2;
    le.resize((size_t)n * 4);
    for (int64_t i = 0; i < 2 * n; i++) {
      if (sounding && pcm[i] != 0) ++*sounding;
      le[2 * i] = (uint8_t)pcm[i];
      le[2 * i + 1] = (uint8_t)((uint16_t)pcm[i] >> 8);
    }
    h = Fnv1a64(h, le.data(), le.size());
    done += n;
  }
  PlaybackReleaseRing();
  SongFree(song);
  return h;
}

// A fixed-seed generator, so every run writes the same song.
struct Lcg {
  uint32_t state;
  uint32_t Next() {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  }
  int Below(int n) { return (int)(Next() % (uint32_t)n); }
};

// A triangle-and-noise wave in integer maths (no libm): the same frames everywhere.
xmw::Sample Wave(bool sixteenBit, int frames, int period, xmw::LoopType loop, uint32_t loopStart, uint32_t seed) {
  xmw::Sample s;
  s.sixteenBit = sixteenBit;
  Lcg lcg{seed};
  int peak = sixteenBit ? 30000 : 120;
  for (int i = 0; i < frames; i++) {
    int phase = i % period;
    int tri = phase < period / 2 ? phase * 4 * peak / period - peak : 3 * peak - phase * 4 * peak / period;
    int noise = lcg.Below(peak / 8 + 1) - peak / 16;
    s.frames.push_back((int16_t)std::clamp(tri + noise, sixteenBit ? -32768 : -128, sixteenBit ? 32767 : 127));
  }
  s.loop = loop;
  if (loop != xmw::kNoLoop) {
    s.loopStart = loopStart;
    s.loopLength = (uint32_t)frames - loopStart;
  }
  return s;
}

// Songs that drive every path of the mixer: forward and ping-pong loops (also loops
// from frame 0 and one-frame loops), samples without a loop that end mid-block, 8- and
// 16-bit data, steps from far below to far above one frame, volume and panning changes
// on every tick (ramps cut by ticks, loop points and block ends), envelopes, key-off and
// fade-out, note cuts and tempo changes.
xmw::Song MixerSong(uint32_t seed, uint16_t flags, uint16_t bpm, int channels) {
  xmw::Song song;
  song.channels = (uint16_t)channels;
  song.flags = flags;
  song.speed = 5;
  song.bpm = bpm;
  Lcg lcg{seed};

  struct Kind {
    bool sixteenBit;
    int frames, period;
    xmw::LoopType loop;
    uint32_t loopStart;
  };
  const Kind kinds[] = {
      {true, 4000, 50, xmw::kForward, 1000},  {false, 3000, 37, xmw::kPingPong, 700},
      {true, 9000, 64, xmw::kNoLoop, 0},      {true, 800, 16, xmw::kPingPong, 0},
      {false, 600, 20, xmw::kForward, 0},     {true, 257, 32, xmw::kPingPong, 256},
      {false, 5000, 90, xmw::kNoLoop, 0},     {true, 2000, 40, xmw::kForward, 1999},
  };
  int k = 0;
  for (const Kind& kind : kinds) {
    xmw::Instrument instrument;
    instrument.samples.push_back(Wave(kind.sixteenBit, kind.frames, kind.period, kind.loop, kind.loopStart, seed + k));
    instrument.samples[0].volume = (uint8_t)(40 + lcg.Below(25));
    instrument.samples[0].relativeNote = (int8_t)(lcg.Below(25) - 12);
    instrument.samples[0].finetune = (int8_t)(lcg.Below(256) - 128);
    if (k % 2 == 0) {
      instrument.volume.points = {{0, 0}, {3, 64}, {10, 40}, {30, 50}, {60, 0}};
      instrument.volume.sustain = 2;
      instrument.volume.type = 3;
      instrument.fadeout = 800;
    }
    if (k % 3 == 0) {
      instrument.pan.points = {{0, 0}, {20, 64}, {40, 10}};
      instrument.pan.loopStart = 0;
      instrument.pan.loopEnd = 2;
      instrument.pan.type = 5;
    }
    song.instruments.push_back(instrument);
    k++;
  }

  const uint8_t effects[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x0A, 0x0C, 0x0E, 0x0F};
  for (int p = 0; p < 4; p++) {
    xmw::Pattern& pattern = song.AddPattern(32 + 16 * p);
    for (int row = 0; row < pattern.rows; row++) {
      for (int c = 0; c < channels; c++) {
        if (lcg.Below(3) != 0) continue;
        xmw::Cell& cell = pattern.at(row, c);
        int roll = lcg.Below(10);
        if (roll < 6) {
          cell.note = (uint8_t)(1 + lcg.Below(96));
          cell.instrument = (uint8_t)(1 + lcg.Below(8));
        } else if (roll == 6) {
          cell.note = 97;
        }
        if (lcg.Below(2)) cell.volume = (uint8_t)(0x10 + lcg.Below(0xF0));
        if (lcg.Below(2)) {
          cell.effect = effects[lcg.Below(sizeof effects)];
          cell.parameter = (uint8_t)lcg.Below(256);
          if (cell.effect == 0x0F) cell.parameter = (uint8_t)(lcg.Below(2) ? 1 + lcg.Below(8) : 32 + lcg.Below(224));
        }
      }
    }
  }
  song.orders = {0, 1, 2, 3, 1};
  song.restart = 1;
  return song;
}

struct Case {
  const char* name;
  uint32_t seed;
  uint16_t flags;  // 1 linear frequencies, 0 period frequencies
  uint16_t bpm;
  int channels;
  uint64_t checksum;  // of 20 s of output
};

const Case kWrittenSongs[] = {
    {"linear, 8 channels, 125 BPM", 1, 1, 125, 8, 0x949e78c436950413ull},
    {"period, 16 channels, 97 BPM", 2, 0, 97, 16, 0x32e73da3499fba48ull},
    {"linear, 32 channels, 255 BPM", 3, 1, 255, 32, 0xf8a9a5430c027461ull},
    {"period, 4 channels, 32 BPM", 4, 0, 32, 4, 0x9da3dbc696815db8ull},
};

// 60 s of the embedded song. The song generator's output is pinned by the song test; a
// deliberate change to the song changes this value too.
const uint64_t kEmbeddedSongChecksum = 0x4270073b451f230eull;

TEST(RenderChecksum, EmbeddedSongSixtySeconds) {
  std::vector<uint8_t> image(songImage, songImage + songImageSize);
  int64_t sounding = 0;
  uint64_t h = RenderChecksum(image, 60 * (int64_t)mixRate, &sounding);
  EXPECT_GT(sounding, 60 * mixRate);  // more than half of the values carry sound
  EXPECT_EQ(h, kEmbeddedSongChecksum) << std::hex << "embedded song render: 0x" << h;
}

TEST(RenderChecksum, WrittenSongsTwentySeconds) {
  for (const Case& c : kWrittenSongs) {
    std::vector<uint8_t> bytes = xmw::Write(MixerSong(c.seed, c.flags, c.bpm, c.channels));
    int64_t sounding = 0;
    uint64_t h = RenderChecksum(bytes, 20 * (int64_t)mixRate, &sounding);
    EXPECT_NE(h, 0u) << c.name << ": refused by the loader";
    EXPECT_GT(sounding, 20 * mixRate) << c.name << ": more than half of the values should carry sound";
    EXPECT_EQ(h, c.checksum) << std::hex << c.name << ": 0x" << h;
  }
}

// The small tracker test songs from the shared corpus, 10 s each (0: refused).
struct CorpusCase {
  const char* file;
  uint64_t checksum;
};
const CorpusCase kCorpus[] = {
    {"3xx-no-old-samp-noft.xm", 0xe3a3c9e2aa21c7e1ull},
    {"3xx-no-old-samp.xm", 0xe3a3c9e2aa21c7e1ull},
    {"ArpSlide_old.xm", 0x32e413e08c514bceull},
    {"ArpeggioClamp.xm", 0x3c5424363ebe4feeull},
    {"AutoVibratoSweepKeyOff.xm", 0x629c0fec81ac0cc9ull},
    {"BidiPrecision.xm", 0xe54d94454af1c077ull},
    {"DelayCombination.xm", 0x6bccee45614f5ef9ull},
    {"DelayVolume.xm", 0x3eec405aaa5807a5ull},
    {"E90.xm", 0xb48ca0dee678f334ull},
    {"EnvOff.xm", 0x21c3e8704c9c91ddull},
    {"FineVol-LinkMem.xm", 0x6e7c957ead37ac47ull},
    {"Finetune-Precision.xm", 0x11f8da1095de63b9ull},
    {"GlobalVolume.xm", 0xc13fd557a70925baull},
    {"NoteLimit2.xm", 0x2f5fed7d034410e5ull},
    {"NoteOff.xm", 0x2409352107158a0ull},
    {"NoteOffFade.xm", 0x3eec405aaa5807a5ull},
    {"Off-Porta.xm", 0x9f632579c0a65edbull},
    {"OffsetRange.xm", 0x532b0229163959ceull},
    {"PanMemory.xm", 0xe68a8eeaef545808ull},
    {"PanMemory2.xm", 0xbe68624bf5494b21ull},
    {"PanOff.xm", 0xf78da4290154becdull},
    {"PanSlideMem.xm", 0xd7c864f53a3e9102ull},
    {"PanSustainRelease.xm", 0x64d87e079847bf61ull},
    {"PatLoop-Break.xm", 0x999204a53e0a1128ull},
    {"PatLoop-Infinite.xm", 0x7566d55bb500cc8aull},
    {"PatLoop-Overflow.xm", 0x5e7c66b1914eea5full},
    {"PatLoop-Various.xm", 0xe8c1e3faf16fc311ull},
    {"PatLoop-Weird.xm", 0xfb95926108ff2e14ull},
    {"PatternDelay-NoteDelay.xm", 0xbde5a8fc752e4037ull},
    {"PatternDelaysRetrig.xm", 0xc70aeadca218d50full},
    {"Pickup.xm", 0xa25f0cc5302f86a5ull},
    {"Porta-LinkMem.xm", 0x1d60120de3ce7a37ull},
    {"Porta-LinkMem_old.xm", 0xb8f2b8d875621addull},
    {"Porta-Pickup.xm", 0x879fe201f3140d4dull},
    {"PortaJustStoppedNote.xm", 0x4edd6b8e0284b2cdull},
    {"PortaResetDirection.xm", 0x37c8d8958ee8acd3ull},
    {"SampleChange.xm", 0x3b6f5fce8fa2e833ull},
    {"SamplePortaInInstrument.xm", 0x441cb5674513387full},
    {"SetEnvPos.xm", 0xc636dd1f0beffb40ull},
    {"TremorRecover.xm", 0x132cdbdacdf979e4ull},
    {"VolColDelay.xm", 0x5e145c70a5f1a5e1ull},
    {"delay2.xm", 0x6f5afb13f38286b4ull},
    {"envretrig.xm", 0x47ae7f75367e499bull},
    {"pathead.xm", 0x3eec405aaa5807a5ull},
    {"porta-delay.xm", 0x7d654a70c7928200ull},
};

TEST(RenderChecksum, CorpusSongsTenSeconds) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(CORPUS_DIR) / "tracker-cases";
  if (!fs::is_directory(folder)) GTEST_SKIP() << "no corpus at " << CORPUS_DIR;
  for (const CorpusCase& c : kCorpus) {
    std::ifstream in(folder / c.file, std::ios::binary);
    ASSERT_TRUE(in) << c.file << " is missing from " << folder;
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    uint64_t h = RenderChecksum(bytes, 10 * (int64_t)mixRate);
    EXPECT_EQ(h, c.checksum) << std::hex << c.file << ": 0x" << h;
  }
}

}  // namespace
