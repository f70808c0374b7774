// Writes the song that the player carries: songgen OUTPUT.xm
// Everything in it (every sample and every note) is made by this program, the same
// bytes on every run.
//
// Exit status: 0 written (or --help, --version), 1 the file cannot be written, 2 bad usage.
#include <stdio.h>
#include <string.h>

#include "songgen.h"

#ifndef BRINDLEWICK_VERSION
#define BRINDLEWICK_VERSION "unknown"
#endif

namespace {

const char kUsage[] =
    "usage: songgen OUTPUT.xm\n"
    "\n"
    "Writes the song the player carries to OUTPUT.xm (about 127 KB): every sample and\n"
    "every note is made by this program, the same bytes on every run. The build runs it;\n"
    "a file that exists is replaced. A name that starts with '-' goes after \"--\".\n"
    "\n"
    "  -h, --help     print this text\n"
    "      --version  print the version\n";

// A usage error: the problem and where the usage is, on one line.
int Usage(const char* problem, const char* argument) {
  fprintf(stderr, "songgen: %s%s (usage: songgen OUTPUT.xm; songgen --help for more)\n", problem, argument);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const char* output = nullptr;
  int outputs = 0;
  bool optionsDone = false;
  for (int i = 1; i < argc; i++) {
    const char* arg = argv[i];
    if (!optionsDone && arg[0] == '-') {
      if (strcmp(arg, "--") == 0) {
        optionsDone = true;
      } else if (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0) {
        fputs(kUsage, stdout);
        return 0;
      } else if (strcmp(arg, "--version") == 0) {
        printf("songgen %s\n", BRINDLEWICK_VERSION);
        return 0;
      } else {
        return Usage("unknown option ", arg);
      }
      continue;
    }
    output = arg;
    outputs++;
  }
  if (outputs != 1) return Usage(outputs == 0 ? "give the output file" : "give one output file", "");
  if (output[0] == '\0') return Usage("the output file name is empty", "");

  xmw::Song song;
  songgen::AddInstruments(song);
  songgen::Compose(song);
  std::vector<uint8_t> bytes = xmw::Write(song);
  FILE* f = fopen(output, "wb");
  bool written = f && fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (f && fclose(f) != 0) written = false;
  if (!written) {
    fprintf(stderr, "songgen: cannot write %s\n", output);
    return 1;
  }
  return 0;
}
