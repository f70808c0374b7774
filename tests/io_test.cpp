// The song image built into the program and the engine's byte routines.
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "base/bytes.h"
#include "brindlewick.h"
#include "io/embedded_song.h"
#include "test_support.h"

namespace {

// The image holds exactly the bytes of the file it was built from, its size taken by the
// build, and it loads as a song.
TEST(EmbeddedImage, HoldsTheWholeFileAndLoads) {
  std::vector<uint8_t> file = test::ReadFileBytes(TEST_IMAGE_PATH);
  ASSERT_FALSE(file.empty()) << TEST_IMAGE_PATH;
  ASSERT_EQ(songImageSize, (int32_t)file.size());
  EXPECT_EQ(memcmp(songImage, file.data(), file.size()), 0);
  EXPECT_EQ(memcmp(songImage, "Extended Module: ", 17), 0);

  bw_song* song = nullptr;
  const char* reason = nullptr;
  ASSERT_EQ(bw_song_load(songImage, (size_t)songImageSize, &song, &reason), BW_OK) << reason;
  bw_song_info info;
  ASSERT_EQ(bw_song_get_info(song, &info), BW_OK);
  EXPECT_GT(info.channels, 0);
  EXPECT_GT(info.length, 0);
  bw_song_free(song);
}

TEST(Bytes, ZeroAndCopyTouchOnlyTheirCount) {
  uint8_t a[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  uint8_t b[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  ZeroBytes(a, 0);
  ZeroBytes(a, -4);
  CopyBytes(b, a, 0);
  CopyBytes(b, a, -1);
  EXPECT_EQ(a[0], 1);
  EXPECT_EQ(b[0], 9);
  ZeroBytes(a + 2, 3);
  CopyBytes(b + 1, a, 6);
  const uint8_t wantA[8] = {1, 2, 0, 0, 0, 6, 7, 8};
  const uint8_t wantB[8] = {9, 1, 2, 0, 0, 0, 6, 9};
  EXPECT_EQ(memcmp(a, wantA, 8), 0);
  EXPECT_EQ(memcmp(b, wantB, 8), 0);
}

}  // namespace
