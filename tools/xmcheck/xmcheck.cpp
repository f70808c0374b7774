// xmcheck: tells whether the player would accept an XM file, by loading it with the
// player's own loader. The build runs it on a song named with BRINDLEWICK_SONG before
// embedding it, so a song the player would refuse stops the build with the reason.
//
//   xmcheck [--playback compact|tracker] INPUT.xm [COPY.xm]
//
// With COPY.xm, the checked bytes are also written there (only when the check passes),
// so what gets embedded is exactly what was checked.
// Exit status: 0 accepted, 1 refused or unreadable, 2 bad usage.
#include <stdio.h>
#include <string.h>

#include <vector>

#include "io/real_file.h"
#include "song/playback_mode.h"
#include "song/song.h"

namespace {

bool ReadAll(const char* path, std::vector<unsigned char>* bytes) {
  FILE* f = fopen(path, "rb");
  if (!f) return false;
  unsigned char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) bytes->insert(bytes->end(), buffer, buffer + n);
  bool ok = !ferror(f);
  fclose(f);
  return ok;
}

bool WriteAll(const char* path, const std::vector<unsigned char>& bytes) {
  FILE* f = fopen(path, "wb");
  if (!f) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  uint8_t playback = PLAYBACK_COMPACT;
  if (argc >= 2 && strcmp(argv[1], "--playback") == 0) {
    if (argc < 3 || !ParsePlaybackMode(argv[2], &playback)) {
      fprintf(stderr, "xmcheck: --playback needs compact or tracker\n");
      return 2;
    }
    argv += 2;
    argc -= 2;
  }
  if (argc < 2 || argc > 3) {
    fprintf(stderr, "usage: xmcheck [--playback compact|tracker] INPUT.xm [COPY.xm]\n");
    return 2;
  }
  const char* input = argv[1];
  std::vector<unsigned char> bytes;
  if (!ReadAll(input, &bytes)) {
    fprintf(stderr, "xmcheck: %s: cannot read the file\n", input);
    return 1;
  }
  UseRealFiles();
  Song* song = SongLoad(RealFileSource(input), nullptr);
  if (!song) {
    const char* reason = SongLoadFailureReason();
    fprintf(stderr, "xmcheck: %s: the player would refuse this song: %s\n", input, *reason ? reason : "unknown reason");
    return 1;
  }
  song->playback = playback;
  printf("xmcheck: %s: accepted (%d channels, %d orders, %d instruments, %zu bytes)\n", input, (int)song->numChannels,
         (int)song->songLength, (int)song->numInstruments, bytes.size());
  SongFree(song);
  if (argc == 3 && !WriteAll(argv[2], bytes)) {
    fprintf(stderr, "xmcheck: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
