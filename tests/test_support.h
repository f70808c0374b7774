// Helpers shared by the tests: load a song from bytes in memory, read a file, render a
// song through the public calls, find the shared corpus, and wait for another thread to
// reach a state.
#pragma once
#include <gtest/gtest.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "brindlewick.h"
#include "song/song.h"

namespace test {

// The reference output rate, Hz.
const int32_t kRate = 44100;

// Loads a song from bytes with the engine's loader; null when the loader refuses it (the
// reason in *failure when given).
inline Song* LoadSongFromBytes(const std::vector<uint8_t>& bytes, SampleLoadCallback callback = nullptr,
                               LoadFailure* failure = nullptr) {
  return SongLoad(bytes.data(), (uint64_t)bytes.size(), callback, failure);
}

// The bytes of a file; empty when it cannot be read.
inline std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A song loaded through the public calls, freed with the holder.
struct PublicSong {
  bw_song* song = nullptr;
  const char* reason = nullptr;
  bw_result result = BW_ERROR_ARGUMENT;
  explicit PublicSong(const std::vector<uint8_t>& bytes) {
    result = bw_song_load(bytes.data(), bytes.size(), &song, &reason);
  }
  PublicSong(const PublicSong&) = delete;
  PublicSong& operator=(const PublicSong&) = delete;
  ~PublicSong() { bw_song_free(song); }
};

// A player made through the public calls, freed with the holder.
struct PublicPlayer {
  bw_player* player = nullptr;
  bw_result result = BW_ERROR_ARGUMENT;
  PublicPlayer(const bw_song* song, int32_t playback, int32_t rate = kRate) {
    result = bw_player_new(song, playback, rate, &player);
  }
  PublicPlayer(const PublicPlayer&) = delete;
  PublicPlayer& operator=(const PublicPlayer&) = delete;
  ~PublicPlayer() { bw_player_free(player); }
};

// Renders frames frames of a player in requests of at most chunk frames (interleaved
// 16-bit stereo).
inline std::vector<int16_t> RenderFrames(bw_player* player, int64_t frames, int32_t chunk = 4096) {
  std::vector<int16_t> pcm((size_t)frames * 2);
  for (int64_t done = 0; done < frames;) {
    int32_t n = (int32_t)std::min<int64_t>(chunk, frames - done);
    EXPECT_EQ(bw_render(player, pcm.data() + 2 * done, n), n);
    done += n;
  }
  return pcm;
}

// Loads bytes and renders frames frames from the start in a playback mode; empty when the
// song or the player is refused.
inline std::vector<int16_t> RenderSong(const std::vector<uint8_t>& bytes, int32_t playback, int64_t frames,
                                       int32_t rate = kRate, int32_t chunk = 4096) {
  PublicSong song(bytes);
  if (song.result != BW_OK) return {};
  PublicPlayer player(song.song, playback, rate);
  if (player.result != BW_OK) return {};
  return RenderFrames(player.player, frames, chunk);
}

// The shared corpus, beside the repository. Tests that read it skip, saying why, when it
// is absent, and fail instead when BRINDLEWICK_REQUIRE_CORPUS=1 is set (the full test run
// sets it, so that a missing corpus cannot pass unnoticed).
inline bool CorpusRequired() {
  const char* value = getenv("BRINDLEWICK_REQUIRE_CORPUS");
  return value && strcmp(value, "1") == 0;
}

// The corpus folder sub (such as "tracker-cases") as a path, or skips / fails the running
// test when it is not there. Use as: CORPUS_FOLDER_OR_SKIP(folder, "tracker-cases");
#define CORPUS_FOLDER_OR_SKIP(variable, sub)                                                             \
  const std::filesystem::path variable = std::filesystem::path(CORPUS_DIR) / (sub);                      \
  do {                                                                                                   \
    if (!std::filesystem::is_directory(variable)) {                                                      \
      if (test::CorpusRequired())                                                                        \
        FAIL() << "the corpus folder " << variable << " is missing and BRINDLEWICK_REQUIRE_CORPUS=1";    \
      GTEST_SKIP() << "the corpus folder " << variable << " is missing (set BRINDLEWICK_REQUIRE_CORPUS=1 " \
                   << "to make that a failure)";                                                         \
    }                                                                                                    \
  } while (0)

// Polls condition every millisecond; false when it has not held within 5 s.
inline bool WaitFor(const std::function<bool()>& condition) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace test
