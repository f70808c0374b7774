// The rendered PCM held to the bit: FNV-1a 64 checksums of renders through the whole
// engine in-process (load, player start, block renderer, mixer, PCM conversion),
// taken before any speed work on the mixer or the renderer. A change that is meant to
// keep the output must leave every value here as it is; a change to what the player
// plays (or to the embedded song) must update the values deliberately.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "arranged_songs.h"
#include "brindlewick.h"
#include "io/embedded_song.h"
#include "mix_kernel_params.h"
#include "mixer_songs.h"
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

// Checksum of the first `frames` frames a player renders at 44100 Hz, as little-endian
// 16-bit stereo bytes. 0 when the loader refuses the song. sounding, when given, receives
// the number of non-zero 16-bit values.
uint64_t RenderChecksum(const std::vector<uint8_t>& bytes, int64_t frames, int64_t* sounding = nullptr,
                        int32_t playback = BW_PLAYBACK_COMPACT) {
  test::PublicSong song(bytes);
  if (song.result != BW_OK) return 0;
  test::PublicPlayer player(song.song, playback);
  EXPECT_EQ(player.result, BW_OK);
  if (player.result != BW_OK) return 0;
  uint64_t h = kFnvBasis;
  const int32_t kChunk = 4096;
  std::vector<int16_t> pcm(2 * kChunk);
  std::vector<uint8_t> le;
  for (int64_t done = 0; done < frames;) {
    int32_t n = (int32_t)std::min<int64_t>(kChunk, frames - done);
    bw_render(player.player, pcm.data(), n);
    le.resize((size_t)n * 4);
    for (int64_t i = 0; i < 2 * n; i++) {
      if (sounding && pcm[i] != 0) ++*sounding;
      le[2 * i] = (uint8_t)pcm[i];
      le[2 * i + 1] = (uint8_t)((uint16_t)pcm[i] >> 8);
    }
    h = Fnv1a64(h, le.data(), le.size());
    done += n;
  }
  return h;
}

struct Case {
  const char* name;
  uint32_t seed;
  uint16_t flags;  // 1 linear frequencies, 0 period frequencies
  uint16_t bpm;
  int channels;
  uint64_t checksum;  // of 20 s of output
};

// Every render runs with each of the mixer's kernels: all must give these same values.
class RenderChecksumTest : public ::testing::TestWithParam<MixKernel> {
 protected:
  void SetUp() override { USE_MIX_KERNEL_OR_SKIP(GetParam()); }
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

TEST_P(RenderChecksumTest, EmbeddedSongSixtySeconds) {
  std::vector<uint8_t> image(songImage, songImage + songImageSize);
  int64_t sounding = 0;
  uint64_t h = RenderChecksum(image, 60 * (int64_t)test::kRate, &sounding);
  EXPECT_GT(sounding, 60 * test::kRate);  // more than half of the values carry sound
  EXPECT_EQ(h, kEmbeddedSongChecksum) << std::hex << "embedded song render: 0x" << h;
}

TEST_P(RenderChecksumTest, WrittenSongsTwentySeconds) {
  for (const Case& c : kWrittenSongs) {
    std::vector<uint8_t> bytes = xmw::Write(mixer_songs::MixerSong(c.seed, c.flags, c.bpm, c.channels));
    int64_t sounding = 0;
    uint64_t h = RenderChecksum(bytes, 20 * (int64_t)test::kRate, &sounding);
    EXPECT_NE(h, 0u) << c.name << ": refused by the loader";
    EXPECT_GT(sounding, 20 * test::kRate) << c.name << ": more than half of the values should carry sound";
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

TEST_P(RenderChecksumTest, CorpusSongsTenSeconds) {
  CORPUS_FOLDER_OR_SKIP(folder, "tracker-cases");
  for (const CorpusCase& c : kCorpus) {
    std::vector<uint8_t> bytes = test::ReadFileBytes(folder / c.file);
    ASSERT_FALSE(bytes.empty()) << c.file << " is missing from " << folder;
    uint64_t h = RenderChecksum(bytes, 10 * (int64_t)test::kRate);
    EXPECT_EQ(h, c.checksum) << std::hex << c.file << ": 0x" << h;
  }
}

// Tracker playback and the songs arranged like real ones, held to the bit the same way:
// taken before the speed work that skips silent voices and caches pitches.
const uint64_t kEmbeddedSongTrackerChecksum = 0x2245412c158c787cull;  // 60 s
const uint64_t kWrittenSongsTracker[] = {0xf42df4d474d15f2dull, 0xa6008fa070c14e81ull, 0xf600e68e63bc3ee1ull,
                                         0xa0b2207fbdc64bf7ull};  // kWrittenSongs, 20 s
struct ArrangedCase {
  uint64_t compact, tracker;  // 20 s of each
};
const ArrangedCase kArranged[] = {{0xa5624b4b9f110191ull, 0x514ea8eb77f5c385ull},
                                  {0x571b2ad7a77b45b6ull, 0x1068cbb308bc26d5ull},
                                  {0x21b460a5bddea86cull, 0xb4f56e4cfb7838ddull},
                                  {0x186333c73cde62d7ull, 0x364f75fac43f632dull}};

TEST_P(RenderChecksumTest, TrackerPlaybackEmbeddedAndWrittenSongs) {
  std::vector<uint8_t> image(songImage, songImage + songImageSize);
  uint64_t h = RenderChecksum(image, 60 * (int64_t)test::kRate, nullptr, BW_PLAYBACK_TRACKER);
  EXPECT_EQ(h, kEmbeddedSongTrackerChecksum) << std::hex << "embedded song, tracker playback: 0x" << h;
  for (size_t i = 0; i < std::size(kWrittenSongs); i++) {
    const Case& c = kWrittenSongs[i];
    std::vector<uint8_t> bytes = xmw::Write(mixer_songs::MixerSong(c.seed, c.flags, c.bpm, c.channels));
    h = RenderChecksum(bytes, 20 * (int64_t)test::kRate, nullptr, BW_PLAYBACK_TRACKER);
    EXPECT_EQ(h, kWrittenSongsTracker[i]) << std::hex << c.name << ", tracker playback: 0x" << h;
  }
}

TEST_P(RenderChecksumTest, ArrangedSongsBothModes) {
  for (size_t i = 0; i < std::size(kArranged); i++) {
    const arranged_songs::Named& song = arranged_songs::kBenchSongs[i];
    std::vector<uint8_t> bytes = xmw::Write(arranged_songs::ArrangedSong(song.arrangement));
    int64_t sounding = 0;
    uint64_t h = RenderChecksum(bytes, 20 * (int64_t)test::kRate, &sounding);
    EXPECT_GT(sounding, 20 * test::kRate) << song.name << ": more than half of the values should carry sound";
    EXPECT_EQ(h, kArranged[i].compact) << std::hex << song.name << ", compact playback: 0x" << h;
    h = RenderChecksum(bytes, 20 * (int64_t)test::kRate, nullptr, BW_PLAYBACK_TRACKER);
    EXPECT_EQ(h, kArranged[i].tracker) << std::hex << song.name << ", tracker playback: 0x" << h;
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels, RenderChecksumTest, ::testing::ValuesIn(test::kAllMixKernels), test::MixKernelName);

}  // namespace
