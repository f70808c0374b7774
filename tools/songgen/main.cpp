// Writes the song that the player carries: songgen OUTPUT.xm
// Everything in it (every sample and every note) is made by this program, the same
// bytes on every run.
#include <stdio.h>

#include "songgen.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: songgen OUTPUT.xm\n");
    return 2;
  }
  xmw::Song song;
  songgen::AddInstruments(song);
  songgen::Compose(song);
  std::vector<uint8_t> bytes = xmw::Write(song);
  FILE* f = fopen(argv[1], "wb");
  if (!f || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || fclose(f) != 0) {
    fprintf(stderr, "songgen: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
