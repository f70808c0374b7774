// The player built with an own song: a small CMake build of this source tree, with the
// build's own xmcheck as the host tool, configured with a song written here. It checks
// the generated console title and credits box (the built-in frame with the song's title,
// or a credits file converted to code page 437), the refusals at configure time (a
// missing song, a credits file the box cannot hold) and the strict song check.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "shell/credits.h"
#include "tool_test.h"
#include "xmwriter/xm_writer.h"

namespace {

namespace fs = std::filesystem;

const int kLine = 36;  // bytes a box line: border, 33 inner, border, line feed

class OwnSongBuild : public test::ToolTest {
 protected:
  std::string output;  // both streams of the last command

  fs::path WriteTinySong(const std::string& title, uint8_t effect, const std::string& name) {
    xmw::Song song;
    song.name = title;
    song.channels = 2;
    song.instruments.push_back(test::ShortSampleInstrument());
    xmw::Pattern& p = song.AddPattern(8);
    p.at(0, 0) = {49, 1, 0, effect, effect ? (uint8_t)0x10 : (uint8_t)0};
    song.orders = {0};
    return WriteSong(song, name);
  }

  // Configures the build folder with the options; the exit status.
  int Configure(const std::string& options) {
    return Shell(std::string(CMAKE_COMMAND) + " -S " + SOURCE_DIR + " -B " + (dir / "build").string() +
                 " -DBRINDLEWICK_TESTS=OFF -DBRINDLEWICK_BENCH=OFF -DBRINDLEWICK_HOST_TOOLS=" + HOST_TOOLS + " " +
                 options);
  }
  int Build(const std::string& target) {
    return Shell(std::string(CMAKE_COMMAND) + " --build " + (dir / "build").string() + " --target " + target);
  }
  int Shell(const std::string& command) {
    int status = RunShell(command);
    output = Stdout() + Stderr();
    return status;
  }

  // The generated title and box, read back from their initialisers.
  void ReadCredits(std::string* title, std::vector<uint8_t>* box) {
    std::ifstream in(dir / "build" / "own_song_credits.cpp");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t t = text.find("consoleTitle[] = {"), b = text.find("creditsBox[creditsBoxSize] = {");
    ASSERT_NE(t, std::string::npos);
    ASSERT_NE(b, std::string::npos);
    std::string titleList = text.substr(t + 18, text.find('}', t) - t - 18);
    std::string boxList = text.substr(b + 30, text.find('}', b) - b - 30);
    std::regex number("(0x[0-9A-F]+|[0-9]+)");
    for (std::sregex_iterator i(titleList.begin(), titleList.end(), number), end; i != end; ++i) {
      int v = std::stoi(i->str(), nullptr, 0);
      if (v) title->push_back((char)v);
    }
    for (std::sregex_iterator i(boxList.begin(), boxList.end(), number), end; i != end; ++i)
      box->push_back((uint8_t)std::stoi(i->str(), nullptr, 0));
  }
};

std::vector<uint8_t> Line(const std::vector<uint8_t>& box, int line) {
  return std::vector<uint8_t>(box.begin() + (line - 1) * kLine, box.begin() + line * kLine);
}
// A box line with the inner text, padded to 33 bytes.
std::vector<uint8_t> Inner(const std::string& text) {
  std::string line = "\xBA" + text + std::string(33 - text.size(), ' ') + "\xBA\n";
  return std::vector<uint8_t>(line.begin(), line.end());
}

// The text with every run of white space made one space (CMake wraps its messages).
std::string Flat(const std::string& text) {
  return std::regex_replace(text, std::regex("\\s+"), " ");
}

TEST_F(OwnSongBuild, CreditsNameTheSongOrComeFromTheCreditsFile) {
  fs::path song = WriteTinySong("Tiny tune", 0, "tiny.xm");
  ASSERT_EQ(Configure("-DBRINDLEWICK_SONG=" + song.string()), 0) << output;
  ASSERT_EQ(Build("own_song_credits"), 0) << output;
  std::string title;
  std::vector<uint8_t> box;
  ReadCredits(&title, &box);
  EXPECT_EQ(title, "\" Tiny tune \" [press ESC to exit]");
  ASSERT_EQ(box.size(), (size_t)creditsBoxSize);
  // The built-in box's frame and lines, but the song's title and the player's name.
  std::vector<uint8_t> builtIn(creditsBox, creditsBox + creditsBoxSize);
  for (int line = 1; line <= 11; line++) {
    SCOPED_TRACE(line);
    if (line == 2) {
      EXPECT_EQ(Line(box, line), Inner(" \"Tiny tune\""));
    } else if (line == 4) {
      EXPECT_EQ(Line(box, line), Inner(" Player: Brindlewick"));
    } else {
      EXPECT_EQ(Line(box, line), Line(builtIn, line));
    }
  }

  // A credits file gives the inner lines: UTF-8 in, code page 437 out.
  fs::path credits = dir / "credits.txt";
  std::ofstream(credits, std::ios::binary) << "\xEF\xBB\xBF Caf\xC3\xA9 \xE2\x94\x80 \xC2\xBD\r\n\n"
                                           << std::string(33, 'x') << "\n";
  ASSERT_EQ(Configure("-DBRINDLEWICK_CREDITS=" + credits.string()), 0) << output;
  ASSERT_EQ(Build("own_song_credits"), 0) << output;
  title.clear();
  box.clear();
  ReadCredits(&title, &box);
  EXPECT_EQ(title, "\" Tiny tune \" [press ESC to exit]");
  ASSERT_EQ(box.size(), (size_t)creditsBoxSize);
  EXPECT_EQ(Line(box, 1), Line(builtIn, 1));
  EXPECT_EQ(Line(box, 2), Inner(" Caf\x82 \xC4 \xAB"));
  EXPECT_EQ(Line(box, 3), Inner(""));
  EXPECT_EQ(Line(box, 4), Inner(std::string(33, 'x')));
  for (int line = 5; line <= 10; line++) EXPECT_EQ(Line(box, line), Inner("")) << line;
  EXPECT_EQ(Line(box, 11), Line(builtIn, 11));
}

// A song without a title is named by its file's name, which is UTF-8: the box shows it in
// code page 437 (a character it lacks as '?'), the console title in printable ASCII, one
// '?' a character. A name that is not UTF-8 shows its bytes above 127 as '?'.
TEST_F(OwnSongBuild, AFileNameNamesAnUntitledSongInTheBoxsCodePage) {
  struct Case {
    std::string file;   // the song's file name, without ".xm"
    std::string box;    // line 2's inner text, code page 437
    std::string title;  // the console title's name
  };
  std::string eAcute20;
  for (int i = 0; i < 20; i++) eAcute20 += "\x82";
  std::string utf8eAcute21;
  for (int i = 0; i < 21; i++) utf8eAcute21 += "\xC3\xA9";
  const Case cases[] = {
      {"walk \xC3\xA9", " \"walk \x82\"", "walk ?"},
      {"\xC2\xBD \xE2\x82\xAC \xE2\x94\x80", " \"\xAB ? \xC4\"", "? ? ?"},  // one half, euro, box rule
      {"walk \xE9", " \"walk ?\"", "walk ?"},                                // Latin-1
      {utf8eAcute21, " \"" + eAcute20 + "\"", std::string(20, '?')},          // 20 characters kept
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    fs::path song = WriteTinySong("", 0, c.file + ".xm");
    ASSERT_EQ(Configure("'-DBRINDLEWICK_SONG=" + song.string() + "'"), 0) << output;
    ASSERT_EQ(Build("own_song_credits"), 0) << output;
    std::string title;
    std::vector<uint8_t> box;
    ReadCredits(&title, &box);
    EXPECT_EQ(title, "\" " + c.title + " \" [press ESC to exit]");
    ASSERT_EQ(box.size(), (size_t)creditsBoxSize);
    EXPECT_EQ(Line(box, 2), Inner(c.box));
  }
}

TEST_F(OwnSongBuild, ConfigureRefusesAMissingSongAndCreditsTheBoxCannotHold) {
  fs::path song = WriteTinySong("Tiny tune", 0, "tiny.xm");
  struct Case {
    std::string credits;  // file text; for the first case, a missing song instead
    std::string said;
  };
  const Case cases[] = {
      {"", "which is not a file"},
      {"Price: 5 \xE2\x82\xAC\n", "line 1, character 10: U+20AC has no code-page-437 form"},
      {"ok\n" + std::string(34, 'y') + "\n", "line 2: 34 characters; the box holds 33"},
      {"a\nb\nc\nd\ne\nf\ng\nh\ni\nj\n", "more than 9 lines"},
      {"tab\there\n", "control character U+0009"},
      {"bad \xC3\n", "line 1, character 5: byte 0xC3 is not UTF-8 there"},
      // Latin-1: the line, the character, and what to do.
      {"Credits\nCaf\xE9 tunes\n", "line 2, character 4: byte 0xE9 is not UTF-8 there. The credits file must be "
                                   "UTF-8 text, and this one is not (saved as Latin-1 or Windows-1252?): save it as "
                                   "UTF-8"},
      // A long line is refused by its length, at once (the whole line was once decoded first).
      {std::string(40000, 'x') + "\n", "line 1: 40000 bytes, more than 33 characters; the box holds 33"},
      {"ok\n" + std::string(20000, 'y'), "line 2: 20000 bytes, more than 33 characters"},
      // '/' in two bytes: an overlong form is not UTF-8.
      {"ok\n\xC0\xAF\n", "line 2, character 1: the bytes from 0xC0 are an overlong form, which is not UTF-8"},
      {"\xE0\x80\xAF\n", "line 1, character 1: the bytes from 0xE0 are an overlong form"},
      // A carriage return inside a line is not dropped silently.
      {"a\rb\n", "line 1, character 2: a carriage return (U+000D) inside the line"},
      {"", "has no text (it is empty, or holds only spaces and empty lines), so the box would be blank"},
      {"  \r\n\n   \n", "has no text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    bool missingSong = &c == &cases[0];
    std::string options = "-DBRINDLEWICK_SONG=" + (missingSong ? (dir / "missing.xm").string() : song.string());
    if (!missingSong) {
      std::ofstream(dir / "credits.txt", std::ios::binary) << c.credits;
      options += " -DBRINDLEWICK_CREDITS=" + (dir / "credits.txt").string();
    }
    EXPECT_NE(Configure(options), 0);
    EXPECT_NE(Flat(output).find(c.said), std::string::npos) << output;
  }
}

TEST_F(OwnSongBuild, StrictSongCheckStopsTheBuildForWhatThePlaybackModeIgnores) {
  fs::path song = WriteTinySong("Offset", 0x09, "offset.xm");
  struct Case {
    std::string options;
    int status;
    bool warned;
  };
  const Case cases[] = {
      {"-DBRINDLEWICK_STRICT_SONG=OFF -DBRINDLEWICK_PLAYBACK=compact", 0, true},
      {"-DBRINDLEWICK_STRICT_SONG=ON -DBRINDLEWICK_PLAYBACK=compact", 1, true},
      {"-DBRINDLEWICK_STRICT_SONG=ON -DBRINDLEWICK_PLAYBACK=tracker", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    ASSERT_EQ(Configure("-DBRINDLEWICK_SONG=" + song.string() + " " + c.options), 0) << output;
    fs::remove(dir / "build" / "user_song.xm");
    EXPECT_EQ(Build("player_song") != 0, c.status != 0) << output;
    EXPECT_EQ(output.find("9xx sample offset: 1 time, first at order 0, row 0, channel 1") != std::string::npos,
              c.warned)
        << output;
    EXPECT_EQ(fs::exists(dir / "build" / "user_song.xm"), c.status == 0);
  }
}

// A song longer than the player's time limit is warned of at build time, with the
// options that change it; "song" plays it once through (no warning); anything else that
// is not a time in ms stops the configure step.
TEST_F(OwnSongBuild, ASongLongerThanTheTimeLimitIsWarnedOf) {
  fs::path song = WriteTinySong("Short", 0, "short.xm");  // 8 rows: 0.96 s
  const std::string warning =
      "xmcheck: " + song.string() + ": warning: the song lasts 0:01.0 once through, longer than the player's time "
      "limit (0:00.5): the player ends it there, in mid-song. -DBRINDLEWICK_TIME_LIMIT_MS=song plays it once "
      "through and ends; -DBRINDLEWICK_TIME_LIMIT_MS=<ms> sets another limit";
  struct Case {
    std::string limit;
    bool configures;
    bool warned;
  };
  const Case cases[] = {{"500", true, true}, {"960", true, false}, {"song", true, false}, {"0", false, false},
                        {"4min", false, false}, {"Song", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    int status = Configure("-DBRINDLEWICK_SONG=" + song.string() + " -DBRINDLEWICK_TIME_LIMIT_MS=" + c.limit);
    ASSERT_EQ(status == 0, c.configures) << output;
    if (!c.configures) {
      EXPECT_NE(Flat(output).find("BRINDLEWICK_TIME_LIMIT_MS must be a song time in ms (1 to 2147483647) or song"),
                std::string::npos)
          << output;
      continue;
    }
    fs::remove(dir / "build" / "user_song.xm");
    ASSERT_EQ(Build("player_song"), 0) << output;
    EXPECT_EQ(output.find(warning) != std::string::npos, c.warned) << output;
  }
}

// The song check is one rule in one target: every step that reads the checked copy
// waits for that target instead of holding a copy of the rule (in a parallel build, the
// copies ran at once and wrote the same file); the same for the generated credits.
TEST_F(OwnSongBuild, OneRuleChecksTheSongAndWritesTheCredits) {
  fs::path song = WriteTinySong("Once", 0, "once.xm");
  ASSERT_EQ(Configure("-DBRINDLEWICK_SONG=" + song.string()), 0) << output;
  ASSERT_TRUE(fs::exists(dir / "build" / "Makefile")) << "the rules are read from the Makefile generator's files";
  for (const char* made : {"user_song.xm", "own_song_credits.cpp"}) {  // rules name them from the build folder
    std::vector<std::string> holders;  // the targets whose build files have a rule for the file
    for (const auto& entry : fs::recursive_directory_iterator(dir / "build")) {
      if (entry.path().filename() != "build.make") continue;
      std::string text = test::ReadFile(entry.path());
      if (text.find("\n" + std::string(made) + ":") != std::string::npos)
        holders.push_back(entry.path().parent_path().filename().string());
    }
    EXPECT_EQ(holders.size(), 1u) << made << ": " << testing::PrintToString(holders);
  }
  ASSERT_EQ(Build("player_credits"), 0) << output;
  std::string verdict = "xmcheck: " + song.string() + ": accepted";
  size_t first = output.find(verdict);
  EXPECT_NE(first, std::string::npos) << output;
  EXPECT_EQ(output.find(verdict, first + 1), std::string::npos) << output;
  // A changed song is checked again, once, and its new title reaches the box.
  WriteTinySong("Twice", 0, "once.xm");
  ASSERT_EQ(Build("player_credits"), 0) << output;
  first = output.find(verdict);
  EXPECT_NE(first, std::string::npos) << output;
  EXPECT_EQ(output.find(verdict, first + 1), std::string::npos) << output;
  std::string title;
  std::vector<uint8_t> box;
  ReadCredits(&title, &box);
  EXPECT_EQ(title, "\" Twice \" [press ESC to exit]");
}

// A build folder needs only what the player and the tools need: the tests and the
// benchmarks are left out, with a line that says so, where their packages are missing
// (hidden here); asked for with ON, they stop the configure step instead.
TEST_F(OwnSongBuild, TestsAndBenchmarksAreBuiltWhereTheirPackagesAre) {
  fs::path song = WriteTinySong("Tiny tune", 0, "tiny.xm");
  const std::string hideAll =
      " -DCMAKE_DISABLE_FIND_PACKAGE_GTest=TRUE -DCMAKE_DISABLE_FIND_PACKAGE_libopenmpt=TRUE"
      " -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=TRUE -DCMAKE_DISABLE_FIND_PACKAGE_libxmp=TRUE";
  struct Case {
    std::string options;
    int status;
    std::string said;
  };
  const Case cases[] = {
      {hideAll, 0, "-- Tests not built: GoogleTest not found"},
      {hideAll, 0, "-- Benchmarks not built, their packages not found: render_throughput (needs libxmp-dev and "
                   "libopenmpt-dev), mixer_bench (needs libbenchmark-dev), peer_corpus (needs libopenmpt-dev)"},
      {hideAll + " -DBRINDLEWICK_TESTS=ON -DBRINDLEWICK_BENCH=OFF", 1,
       "BRINDLEWICK_TESTS=ON needs GTest (googletest, libgtest-dev), which is hidden"},
      {hideAll + " -DBRINDLEWICK_TESTS=OFF -DBRINDLEWICK_BENCH=ON", 1, "BRINDLEWICK_BENCH=ON needs libxmp"},
      {" -DCMAKE_DISABLE_FIND_PACKAGE_libopenmpt=TRUE -DBRINDLEWICK_BENCH=OFF", 0,
       "-- tracker_peer_test (the peer check) not built: libopenmpt not found"},
      {" -DCMAKE_DISABLE_FIND_PACKAGE_libopenmpt=TRUE -DBRINDLEWICK_TESTS=ON -DBRINDLEWICK_BENCH=OFF", 1,
       "BRINDLEWICK_TESTS=ON needs libopenmpt (libopenmpt-dev), which is hidden"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    fs::remove_all(dir / "fresh");
    int status = Shell(std::string(CMAKE_COMMAND) + " -S " + SOURCE_DIR + " -B " + (dir / "fresh").string() +
                       " -DBRINDLEWICK_HOST_TOOLS=" + HOST_TOOLS + " -DBRINDLEWICK_SONG=" + song.string() + c.options);
    EXPECT_EQ(status != 0, c.status != 0) << output;
    EXPECT_NE(Flat(output).find(c.said), std::string::npos) << output;
    EXPECT_EQ(fs::exists(dir / "fresh" / "Makefile"), c.status == 0);
  }
}

// Whatever bytes the song's and the credits' paths hold, the build's commands take them
// as they are: a backquote or $(...) runs nothing, a quote breaks no command, make eats
// no $. An untitled song shows its file name in the box, so the name must arrive whole.
TEST_F(OwnSongBuild, PathsReachTheBuildsCommandsVerbatim) {
  const std::string names[] = {"x`touch PWNED`", "$(touch PWNED)", "q\"uote $HOME", "a $$ {c} %%"};
  fs::path credits = dir / "cr`touch PWNED` $HOME \".txt";
  std::ofstream(credits) << "Credits $HOME `touch PWNED`\n";
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    fs::path song = WriteTinySong("", 0, name + ".xm");
    ASSERT_EQ(Configure("'-DBRINDLEWICK_SONG=" + song.string() + "' -DBRINDLEWICK_CREDITS="), 0) << output;
    ASSERT_EQ(Build("player_song"), 0) << output;
    ASSERT_EQ(Build("own_song_credits"), 0) << output;
    EXPECT_TRUE(test::ReadFile(dir / "build" / "user_song.xm") == test::ReadFile(song));
    std::string title;
    std::vector<uint8_t> box;
    ReadCredits(&title, &box);
    ASSERT_EQ(box.size(), (size_t)creditsBoxSize);
    EXPECT_EQ(Line(box, 2), Inner(" \"" + name + "\""));
    // The credits file's path too.
    ASSERT_EQ(Configure("'-DBRINDLEWICK_CREDITS=" + credits.string() + "'"), 0) << output;
    ASSERT_EQ(Build("own_song_credits"), 0) << output;
    box.clear();
    ReadCredits(&title, &box);
    ASSERT_EQ(box.size(), (size_t)creditsBoxSize);
    EXPECT_EQ(Line(box, 2), Inner("Credits $HOME `touch PWNED`"));
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
      EXPECT_NE(entry.path().filename(), "PWNED") << entry.path();
    }
    EXPECT_FALSE(fs::exists("PWNED"));
  }
}

// What the build cannot pass or read is refused at configure time with the reason: a
// ';' (CMake's list separator) or a line break in a path, a song or a credits file that
// is a FIFO (the build would wait on it forever; the configure step once did).
TEST_F(OwnSongBuild, ConfigureRefusesPathsTheBuildCannotPass) {
  fs::path song = WriteTinySong("Tiny tune", 0, "tiny.xm");
  fs::path semicolon = WriteTinySong("Tiny tune", 0, "a;b.xm");
  fs::path newline = WriteTinySong("Tiny tune", 0, "a\nb.xm");
  fs::path fifo = dir / "fifo.xm";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string options;
    std::string said;
  };
  const Case cases[] = {
      {"'-DBRINDLEWICK_SONG=" + semicolon.string() + "'", "holds a ';': CMake takes a ';' to separate list items"},
      {"'-DBRINDLEWICK_SONG=" + newline.string() + "'", "BRINDLEWICK_SONG names a path with a line break in it"},
      {"-DBRINDLEWICK_SONG=" + fifo.string(), "which is not a regular file (a FIFO or a device?)"},
      {"-DBRINDLEWICK_SONG=" + song.string() + " -DBRINDLEWICK_CREDITS=" + fifo.string(),
       "BRINDLEWICK_CREDITS names " + fifo.string() + ", which is not a regular file"},
      {"-DBRINDLEWICK_SONG=" + song.string() + " '-DBRINDLEWICK_CREDITS=" + dir.string() + "/c;d.txt'",
       "BRINDLEWICK_CREDITS names"},
  };
  std::ofstream(dir / "c;d.txt") << "Credits\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    fs::remove_all(dir / "build");
    // A FIFO read at configure time would wait forever: the time limit ends such a run.
    EXPECT_NE(Shell("timeout 60 " + std::string(CMAKE_COMMAND) + " -S " + SOURCE_DIR + " -B " +
                    (dir / "build").string() + " -DBRINDLEWICK_TESTS=OFF -DBRINDLEWICK_BENCH=OFF " +
                    "-DBRINDLEWICK_HOST_TOOLS=" + HOST_TOOLS + " -DBRINDLEWICK_CREDITS= " + c.options),
              0);
    EXPECT_NE(Flat(output).find(c.said), std::string::npos) << output;
  }
}

}  // namespace
