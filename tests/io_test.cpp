// The file callback layer, the embedded song stream and the byte routines.
#include <gtest/gtest.h>
#include <stdio.h>

#include <vector>

#include "io/embedded_song.h"
#include "base/bytes.h"
#include "io/real_file.h"

namespace {

std::vector<uint8_t> ReadWholeFile(const char* path) {
  std::vector<uint8_t> bytes;
  FILE* f = fopen(path, "rb");
  if (!f) return bytes;
  int c;
  while ((c = fgetc(f)) != EOF) bytes.push_back((uint8_t)c);
  fclose(f);
  return bytes;
}

struct Calls {
  int open, close, read, seek, tell;
} calls;
void* CountOpen(FileSource) {
  calls.open++;
  return &calls;
}
void CountClose(void*) { calls.close++; }
int32_t CountRead(void*, int32_t, void*) { return ++calls.read, 7; }
void CountSeek(void*, int32_t, uint8_t) { calls.seek++; }
int32_t CountTell(void*) { return ++calls.tell, 9; }

void UseMemoryStream() { SetFileCallbacks(MemOpen, MemClose, MemRead, MemSeek, MemTell); }

TEST(FileCallbacks, AnyNullCallbackClearsTheWholeTable) {
  UseMemoryStream();
  ASSERT_TRUE(FileCallbacksRegistered());
  SetFileCallbacks(MemOpen, MemClose, MemRead, MemSeek, nullptr);
  EXPECT_FALSE(FileCallbacksRegistered());
  EXPECT_EQ(fileCallbacks.open, nullptr);
  EXPECT_EQ(fileCallbacks.read, nullptr);
  EXPECT_EQ(FileOpen(0), nullptr);
}

TEST(FileCallbacks, NullFileCallsNothing) {
  calls = {};
  SetFileCallbacks(CountOpen, CountClose, CountRead, CountSeek, CountTell);
  uint8_t buffer[4] = {1, 2, 3, 4};
  EXPECT_EQ(FileRead(buffer, 4, nullptr), 0);
  EXPECT_EQ(FileTell(nullptr), 0);
  FileSeek(nullptr, 3, 0);
  FileClose(nullptr);
  EXPECT_EQ(calls.read + calls.tell + calls.seek + calls.close, 0);

  SongFile* file = FileOpen(42);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(FileRead(buffer, 4, file), 7);  // results pass through unchanged
  EXPECT_EQ(FileTell(file), 9);
  FileClose(file);
  EXPECT_EQ(calls.open, 1);
  EXPECT_EQ(calls.close, 1);
}

TEST(MemStream, LengthIsTheImageSize) {
  std::vector<uint8_t> image = ReadWholeFile(TEST_IMAGE_PATH);
  ASSERT_FALSE(image.empty());
  UseMemoryStream();
  SongFile* file = FileOpen(0);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(memStream.length, (int32_t)image.size());
  EXPECT_EQ(songImageSize, (int32_t)image.size());
  FileSeek(file, 0, 0);
  std::vector<uint8_t> copy(image.size() + 10, 0xEE);
  EXPECT_EQ(FileRead(copy.data(), (int32_t)copy.size(), file), (int32_t)image.size());
  EXPECT_TRUE(std::equal(image.begin(), image.end(), copy.begin()));
  EXPECT_EQ(copy[image.size()], 0xEE);
  FileClose(file);
}

TEST(MemStream, ReadsAndSeeksAtTheEdges) {
  UseMemoryStream();
  SongFile* file = FileOpen(0);
  ASSERT_NE(file, nullptr);
  const int32_t length = memStream.length;
  uint8_t buffer[16];

  FileSeek(file, -5, 2);  // 5 bytes left: a read of 10 delivers 5
  EXPECT_EQ(FileRead(buffer, 10, file), 5);
  EXPECT_EQ(FileTell(file), length);
  memset(buffer, 0xAB, sizeof buffer);
  EXPECT_EQ(FileRead(buffer, 10, file), 0);  // then nothing, buffer untouched
  EXPECT_EQ(buffer[0], 0xAB);

  FileSeek(file, -10, 2);
  EXPECT_EQ(FileTell(file), length - 10);
  FileSeek(file, length + 100, 0);
  EXPECT_EQ(FileTell(file), length);
  FileSeek(file, -10, 7);  // any origin byte above 1 counts from the end
  EXPECT_EQ(FileTell(file), length - 10);

  // A negative count delivers nothing and keeps the position; a seek before the start lands on 0.
  EXPECT_EQ(FileRead(buffer, -3, file), 0);
  EXPECT_EQ(FileTell(file), length - 10);
  FileSeek(file, -(length + 1000), 1);
  EXPECT_EQ(FileTell(file), 0);
  FileSeek(file, -1, 0);
  EXPECT_EQ(FileTell(file), 0);
  EXPECT_EQ(FileRead(buffer, 4, file), 4);
  EXPECT_EQ(memcmp(buffer, songImage, 4), 0);
  FileClose(file);
}

TEST(MemStream, ReopeningKeepsThePosition) {
  UseMemoryStream();
  SongFile* file = FileOpen(0);
  FileSeek(file, 123, 0);
  FileClose(file);
  file = FileOpen(0);
  EXPECT_EQ(FileTell(file), 123);
  FileClose(file);
}

TEST(RealFile, ReadsAFileNamedBySource) {
  std::vector<uint8_t> image = ReadWholeFile(TEST_IMAGE_PATH);
  UseRealFiles();
  EXPECT_EQ(FileOpen(RealFileSource("/nonexistent/file.xm")), nullptr);
  SongFile* file = FileOpen(RealFileSource(TEST_IMAGE_PATH));
  ASSERT_NE(file, nullptr);
  FileSeek(file, -4, 2);
  EXPECT_EQ(FileTell(file), (int32_t)image.size() - 4);
  uint8_t buffer[8];
  EXPECT_EQ(FileRead(buffer, 8, file), 4);
  FileSeek(file, -100, 0);
  EXPECT_EQ(FileTell(file), 0);
  FileSeek(file, 1 << 30, 1);
  EXPECT_EQ(FileTell(file), (int32_t)image.size());
  FileClose(file);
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
