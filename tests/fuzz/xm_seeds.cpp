// Writes the seed songs (seed_songs.h) into a folder as seeds for the fuzz targets.
// Usage: xm_seeds <folder>
#include <stdio.h>

#include <string>
#include <vector>

#include "seed_songs.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: xm_seeds <folder>\n");
    return 2;
  }
  for (const seed_songs::Named& seed : seed_songs::All()) {
    std::string path = std::string(argv[1]) + "/" + seed.name;
    std::vector<uint8_t> bytes = xmw::Write(seed.song);
    FILE* f = fopen(path.c_str(), "wb");
    if (!f || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || fclose(f) != 0) {
      fprintf(stderr, "xm_seeds: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
