// xmcheck: tells whether the player would accept an XM file, by loading it with the
// player's own loader, prints the song's facts, and lists every command and instrument
// feature the song uses that the chosen playback mode leaves out. The build runs it on
// a song named with BRINDLEWICK_SONG before embedding it.
//
//   xmcheck [--playback compact|tracker] [--strict] [-o COPY.xm] INPUT.xm [INPUT.xm ...]
//
// Every name is an input. With -o (one input only), the bytes checked are written to
// COPY.xm, so what gets embedded is exactly what was checked; a refused song leaves no
// copy. The copy is written as xmrender writes its output ("-": standard output; a
// regular file replaced whole, through its symlink; a device or FIFO written through;
// never the input), and the verdict is about the input alone, read once. Several inputs get one verdict line each and a summary line.
// Exit status: 0 all accepted, 1 any refused or unreadable (or, with --strict, a song
// that uses what the playback mode leaves out), 2 bad usage.
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "brindlewick.h"
#include "common/read_input.h"
#include "songinfo/song_facts.h"
#include "xmrender/output_file.h"

#ifndef BRINDLEWICK_VERSION
#define BRINDLEWICK_VERSION "unknown"
#endif

namespace {

const char kUsage[] =
    "usage: xmcheck [OPTIONS] INPUT.xm [INPUT.xm ...]\n"
    "       xmcheck [OPTIONS] -o COPY.xm INPUT.xm\n"
    "\n"
    "Loads each INPUT.xm with the player's own loader and says whether the player would\n"
    "accept it (\"-\" reads standard input). One song: its facts follow, as xmrender --info\n"
    "prints them. Several songs: one verdict line each, then a summary line. For compact\n"
    "playback it also lists, on standard error, what each song uses that compact playback\n"
    "ignores.\n"
    "\n"
    "  -o, --copy FILE    with one input: write the checked bytes to FILE once the song\n"
    "                     is accepted (\"-\": standard output); a refused song leaves no\n"
    "                     regular FILE\n"
    "      --playback MODE  the playback rules: compact (the player's default) or tracker\n"
    "                     (every XM command, as the tracker plays it)\n"
    "      --strict       refuse a song that uses what compact playback ignores\n"
    "      --limit-ms MS  warn when the song once through is longer than MS ms (the\n"
    "                     player's time limit; the build passes it)\n"
    "  -h, --help         print this text\n"
    "      --version      print the version\n"
    "      --             the arguments after it are all inputs\n"
    "Exit status: 0 every song accepted; 1 a song refused or unreadable (or, with\n"
    "--strict, warned); 2 bad usage.\n";

// A usage error: the problem, the two usage lines and where the rest is.
int Usage(const char* problem, const char* detail = "") {
  fprintf(stderr, "xmcheck: %s%s\n", problem, detail);
  const char* end = strstr(kUsage, "\n\n");
  fwrite(kUsage, 1, (size_t)(end - kUsage) + 1, stderr);
  fputs("(xmcheck --help for the options)\n", stderr);
  return 2;
}

// Writes the checked bytes to the copy as xmrender writes its output: a regular file (or
// a symlink's target) replaced whole, anything else written through, never the input,
// never a terminal. False with the reason told.
bool WriteCopy(const InputBytes& input, const char* to, const char* from) {
  OutputFile output;
  std::string reason;
  OutputStatus opened = OutputOpen(&output, to, from, &reason);
  if (opened == OUTPUT_OPEN && OutputIsTerminal(&output)) {
    OutputDiscard(&output);
    opened = OUTPUT_FAILED;
    reason = "is a terminal, and an XM file is binary";
  }
  if (opened != OUTPUT_OPEN) {
    fprintf(stderr, "xmcheck: %s: %s\n", to, reason.c_str());
    return false;
  }
  bool ok = OutputWrite(&output, input.bytes, input.size, &reason);
  ok = ok ? OutputCommit(&output, &reason) : (OutputDiscard(&output), false);
  if (!ok) fprintf(stderr, "xmcheck: %s: %s\n", to, reason.c_str());
  return ok;
}

// A refused song leaves no copy: a regular file of that name (an earlier copy, which the
// build would otherwise embed) is removed. A device, a FIFO or a symlink is left as it is.
void DropCopy(const char* copy) {
  struct stat s;
#ifdef _WIN32
  bool regular = copy && strcmp(copy, "-") != 0 && stat(copy, &s) == 0 && S_ISREG(s.st_mode);  // no symlinks there
#else
  bool regular = copy && strcmp(copy, "-") != 0 && lstat(copy, &s) == 0 && S_ISREG(s.st_mode);
#endif
  if (regular) remove(copy);
}

// Tells what compact playback leaves out of the song; the number of lines. With quiet,
// a song that uses nothing of the kind gets no lines at all (the list goes through a
// temporary file first, when one can be made).
int32_t TellIgnored(const char* shown, const SongCensus& census, bool quiet) {
  FILE* list = quiet ? tmpfile() : nullptr;
  if (!list) fprintf(stderr, "xmcheck: %s: compact playback ignores what follows:\n", shown);
  int32_t ignored = PrintCompactIgnored(list ? list : stderr, "xmcheck: warning: ", &census);
  if (list) {
    if (ignored > 0) {
      fprintf(stderr, "xmcheck: %s: compact playback ignores what follows:\n", shown);
      rewind(list);
      char line[256];
      while (fgets(line, sizeof line, list)) fputs(line, stderr);
    }
    fclose(list);
  }
  if (ignored > 0) {
    fprintf(stderr, "xmcheck: %s\n", kTrackerAdvice);
  } else if (!list) {
    fprintf(stderr, "xmcheck: (nothing: compact playback plays everything this song uses)\n");
  }
  return ignored;
}

// Warns when the song once through lasts longer than the player's time limit (limitMs,
// 0 for none): the player would end it in mid-song.
void TellTimeLimit(const char* shown, const SongWalk& walk, int64_t limitMs) {
  uint64_t limitFrames = (uint64_t)limitMs * (uint64_t)walk.rate / 1000;
  if (limitMs <= 0 || (walk.ends && walk.onceFrames <= limitFrames)) return;
  char length[32], limit[32];
  FormatLength(walk.onceFrames, walk.rate, length, sizeof length);
  FormatLength(limitFrames, walk.rate, limit, sizeof limit);
  if (walk.ends) {
    fprintf(stderr, "xmcheck: %s: warning: the song lasts %s once through, longer than the player's time limit (%s): ",
            shown, length, limit);
  } else {
    fprintf(stderr, "xmcheck: %s: warning: the song does not end within %s, longer than the player's time limit (%s): ",
            shown, length, limit);
  }
  fprintf(stderr, "the player ends it there, in mid-song. -DBRINDLEWICK_TIME_LIMIT_MS=song plays it once through "
          "and ends; -DBRINDLEWICK_TIME_LIMIT_MS=<ms> sets another limit\n");
}

// Checks the song in input; with a copy, writes the checked bytes there once the player
// accepts them, and removes the copy when the check refuses the song. With facts, the
// song's facts follow the verdict line.
int Check(const char* shown, const InputBytes& input, const char* copy, int32_t playback, bool strict,
          bool facts, int64_t limitMs) {
  bw_song* song = nullptr;
  const char* reason = nullptr;
  if (bw_song_load(input.bytes, input.size, &song, &reason) != BW_OK) {
    fprintf(stderr, "xmcheck: %s: the player would refuse this song: %s\n", shown,
            reason && *reason ? reason : "unknown reason");
    DropCopy(copy);
    return 1;
  }
  bw_song_info info;
  bw_song_get_info(song, &info);
  SongNames names;
  ReadSongNames(&info, input.bytes, input.size, &names);
  SongCensus census;
  TakeCensus(song, &census);
  SongWalk walk;
  const int32_t rate = 44100;
  bool walked = WalkSong(song, playback, rate, (uint64_t)(kWalkCapSeconds * rate), 0, &walk);
  if (walked) TellTimeLimit(shown, walk, limitMs);
  // What compact ignores comes first, so that the verdict line is the last word.
  int32_t ignored = playback == BW_PLAYBACK_COMPACT ? TellIgnored(shown, census, !facts) : 0;
  bw_song_free(song);
  if (strict && ignored > 0) {
    fprintf(stderr, "xmcheck: %s: refused: the song uses what compact playback ignores (strict check)\n", shown);
    DropCopy(copy);
    return 1;
  }
  if (copy && !WriteCopy(input, copy, shown)) return 1;
  // With the copy on standard output, the verdict and the facts go to standard error.
  FILE* report = copy && strcmp(copy, "-") == 0 ? stderr : stdout;
  fprintf(report, "xmcheck: %s: accepted\n", shown);
  if (walked && facts) PrintSongFacts(report, &info, &names, &census, &walk);
  fflush(report);
  return 0;
}

// Reads and checks one input; 0 accepted, 1 refused or unreadable.
int CheckFile(const char* input, const char* copy, int32_t playback, bool strict, bool facts, int64_t limitMs) {
  InputBytes bytes;
  std::string reason;
  if (!ReadInput(input, &bytes, &reason)) {
    fprintf(stderr, "xmcheck: %s: %s\n", input, reason.c_str());
    return 1;
  }
  return Check(input, bytes, copy, playback, strict, facts, limitMs);
}

// An option's value: after '=' in the same argument, else the next argument.
const char* OptionValue(const char* arg, size_t nameLength, int argc, char** argv, int* i) {
  if (arg[nameLength] == '=') return arg + nameLength + 1;
  return *i + 1 < argc ? argv[++*i] : nullptr;
}

bool IsOption(const char* arg, const char* name) {
  size_t length = strlen(name);
  return strncmp(arg, name, length) == 0 && (arg[length] == '\0' || (arg[length] == '=' && name[1] == '-'));
}

}  // namespace

int main(int argc, char** argv) {
  int32_t playback = BW_PLAYBACK_COMPACT;
  bool strict = false;
  int64_t limitMs = 0;  // the player's time limit to warn about, ms; 0 for none
  const char* copy = nullptr;
  bool optionsDone = false;
  int inputs = 0;  // the inputs are gathered at the front of argv, in their order
  for (int i = 1; i < argc; i++) {
    const char* arg = argv[i];
    if (optionsDone || arg[0] != '-' || arg[1] == '\0') {
      if (arg[0] == '\0') return Usage("an input's name is empty");
      argv[inputs++] = argv[i];
    } else if (strcmp(arg, "--") == 0) {
      optionsDone = true;
    } else if (IsOption(arg, "--playback")) {
      const char* value = OptionValue(arg, 10, argc, argv, &i);
      if (!value || !ParsePlayback(value, &playback)) return Usage("--playback needs compact or tracker");
    } else if (IsOption(arg, "-o") || IsOption(arg, "--copy")) {
      const char* value = OptionValue(arg, arg[1] == 'o' ? 2 : 6, argc, argv, &i);
      if (!value || value[0] == '\0') return Usage(arg[1] == 'o' ? "-o" : "--copy", " needs the copy's file name");
      if (copy) return Usage("only one copy can be written: -o is given twice");
      copy = value;
    } else if (IsOption(arg, "--limit-ms")) {
      const char* value = OptionValue(arg, 10, argc, argv, &i);
      char* end = nullptr;
      limitMs = value && *value >= '0' && *value <= '9' ? strtoll(value, &end, 10) : 0;
      if (!end || *end != '\0' || limitMs <= 0 || limitMs > INT32_MAX) {
        return Usage("--limit-ms needs a time in ms, 1 to 2147483647");
      }
    } else if (strcmp(arg, "--strict") == 0) {
      strict = true;
    } else if (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0) {
      fputs(kUsage, stdout);
      return 0;
    } else if (strcmp(arg, "--version") == 0) {
      printf("xmcheck %s\n", BRINDLEWICK_VERSION);
      return 0;
    } else {
      return Usage("unknown option ", arg);
    }
  }
  if (inputs == 0) return Usage("no input given");
  if (copy && inputs > 1) return Usage("-o writes the copy of one song, and several inputs are given");
  if (copy && OutputSameFile(argv[0], copy)) {
    fprintf(stderr, "xmcheck: the copy %s is the input file\n", copy);
    return 2;
  }
  if (inputs == 1) return CheckFile(argv[0], copy, playback, strict, true, limitMs);
  int refused = 0;
  for (int i = 0; i < inputs; i++) refused += CheckFile(argv[i], nullptr, playback, strict, false, limitMs);
  printf("xmcheck: %d songs checked: %d accepted, %d refused\n", inputs, inputs - refused, refused);
  return refused ? 1 : 0;
}
