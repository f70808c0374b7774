// End to end: the xmrender program on small songs written with the XM writer. It checks
// the WAV it writes (header, length, the very PCM of the library, the pitch of a plain
// note), the default length and the loop limit at the reference rate and at others, the
// options, where the output goes (files replaced in place, everything else written
// through, never a terminal), and the refusals (bad usage, unloadable files, signals),
// which must leave no file behind. What it tells about a song and --start:
// xmrender_song_test.cpp.
#include <gtest/gtest.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "brindlewick.h"
#include "tool_test.h"
#include "xmrender_fixture.h"
#include "xmwriter/xm_writer.h"

namespace {

namespace fs = std::filesystem;
using test::MeasureFrequency;
using test::ReadFile;
using test::ReadWav;
using test::SineSong;
using test::Wav;
using test::XmRenderTest;


TEST_F(XmRenderTest, WritesTheRenderersPcmForTheRequestedLength) {
  xmw::Song song = SineSong(49);
  fs::path in = WriteSong(song);
  struct Case {
    std::string seconds;
    size_t frames;
  };
  for (const Case& c : {Case{"2", 88200}, Case{"0.5", 22050}, Case{"0", 0}}) {
    SCOPED_TRACE(c.seconds);
    fs::path out = dir / "out.wav";
    ASSERT_EQ(Run("--seconds " + c.seconds + " " + in.string() + " " + out.string()), 0) << Stderr();
    EXPECT_EQ(Stdout(), "");
    EXPECT_EQ(Stderr(), "");
    Wav wav = ReadWav(out);
    ASSERT_TRUE(wav.valid);
    EXPECT_EQ(wav.frames(), c.frames);
    EXPECT_TRUE(OtherFiles({"song.xm", "out.wav"}).empty());
    if (c.frames == 88200) {
      // The same PCM as the library renders in this process, asked for in pieces of
      // another size than the tool's.
      std::vector<uint8_t> bytes = xmw::Write(song);
      bw_song* loaded = nullptr;
      ASSERT_EQ(bw_song_load(bytes.data(), bytes.size(), &loaded, nullptr), BW_OK);
      bw_player* player = nullptr;
      ASSERT_EQ(bw_player_new(loaded, BW_PLAYBACK_COMPACT, 44100, &player), BW_OK);
      std::vector<int16_t> pcm(c.frames * 2);
      for (size_t frame = 0; frame < c.frames; frame += 1000) {
        bw_render(player, pcm.data() + 2 * frame, (int32_t)std::min<size_t>(1000, c.frames - frame));
      }
      bw_player_free(player);
      bw_song_free(loaded);
      EXPECT_TRUE(pcm == wav.pcm);
      int32_t peak = 0;
      for (int16_t v : wav.pcm) peak = std::max(peak, (int32_t)std::abs(v));
      EXPECT_GT(peak, 1000);  // the note is heard
    }
  }
}

TEST_F(XmRenderTest, DefaultLengthIsTheSongOnceThrough) {
  // Speed 6 at 125 BPM: 882 frames a tick, 5292 a row. The song is over where playback
  // comes back to a row it has played: the restart position, wherever that is.
  struct Case {
    std::vector<uint8_t> orders;
    uint16_t restart;
    size_t frames;
  };
  for (const Case& c : {Case{{0}, 0, 64 * 5292}, Case{{0, 1, 0}, 1, 3 * 64 * 5292}, Case{{0, 1}, 1, 2 * 64 * 5292}}) {
    SCOPED_TRACE(c.orders.size());
    xmw::Song song = SineSong(49);
    song.AddPattern(64);
    song.orders = c.orders;
    song.restart = c.restart;
    fs::path in = WriteSong(song);
    fs::path out = dir / "out.wav";
    ASSERT_EQ(Run(in.string() + " " + out.string()), 0) << Stderr();
    EXPECT_EQ(Stderr(), "");
    EXPECT_EQ(fs::file_size(out), 44u + c.frames * 4);
  }
}

TEST_F(XmRenderTest, SongThatNeverEndsStopsAtTheCapWithAWarning) {
  // 256 rows at speed 31 and 32 BPM (3445 frames a tick) last 10:20; three orders of
  // them pass 30 minutes before the song comes back to its start.
  xmw::Song song = SineSong(49);
  song.patterns.clear();
  song.AddPattern(256).at(0, 0) = {49, 1, 0, 0, 0};
  song.orders = {0, 0, 0};
  song.speed = 31;
  song.bpm = 32;
  fs::path in = WriteSong(song);
  ASSERT_EQ(Run("--info " + in.string()), 0) << Stderr();
  EXPECT_NE(Stdout().find("length:       does not end within 30:00.0"), std::string::npos) << Stdout();
  // The render goes to a device, which stays what it is.
  ASSERT_EQ(Run(in.string() + " /dev/null"), 0) << Stderr();
  EXPECT_NE(Stderr().find("within 30 minutes"), std::string::npos) << Stderr();
  EXPECT_NE(Stderr().find("pass --seconds N"), std::string::npos) << Stderr();
  struct stat info;
  ASSERT_EQ(stat("/dev/null", &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode));
}

TEST_F(XmRenderTest, OptionFormsAndStandardOutputGiveTheSameWav) {
  fs::path in = WriteSong(SineSong(49));
  fs::path reference = dir / "reference.wav";
  ASSERT_EQ(Run("--seconds 1.5 --loops 9 " + in.string() + " " + reference.string()), 0) << Stderr();
  std::string expected = ReadFile(reference);
  ASSERT_EQ(expected.size(), 44u + 66150u * 4);
  for (const std::string& arguments :
       {"-s 1.5 -l 9 " + in.string() + " -", "--seconds=1.5 --loops=9 -o - " + in.string(),
        "-o - -s 1.5 -l 9 -- " + in.string(), "--rate 44100 -s 1.5 -l 9 " + in.string() + " -",
       "--rate=44100 -s 1.5 -l 9 -o - " + in.string()}) {
    SCOPED_TRACE(arguments);
    ASSERT_EQ(Run(arguments), 0) << Stderr();
    EXPECT_TRUE(Stdout() == expected);
  }
  ASSERT_EQ(Run("--version"), 0);
  EXPECT_EQ(Stdout().rfind("xmrender ", 0), 0u) << Stdout();
}

TEST_F(XmRenderTest, PlainNotePlaysAtItsPitch) {
  // A 64-frame cycle: note 49 plays the sample at 8363 Hz, note 61 an octave higher,
  // note 37 an octave lower (4181 or 4182 Hz: the half rounds either way by a hair).
  struct Case {
    uint8_t note;
    double sampleRate;
  };
  for (const Case& c : {Case{49, 8363.0}, Case{61, 16726.0}, Case{37, 4181.5}}) {
    SCOPED_TRACE((int)c.note);
    fs::path in = WriteSong(SineSong(c.note));
    fs::path out = dir / "out.wav";
    ASSERT_EQ(Run("--seconds 2 " + in.string() + " " + out.string()), 0) << Stderr();
    Wav wav = ReadWav(out);
    ASSERT_TRUE(wav.valid);
    double expected = c.sampleRate / 64.0;
    EXPECT_NEAR(MeasureFrequency(wav, 0.2, 1.9), expected, expected * 5e-4);
  }
}

TEST_F(XmRenderTest, LoopsStopAtTheEndOfTheBlockOfTheKthReturn) {
  // One order of a 4-row pattern at speed 1 and 125 BPM: a row every 882 frames, so the
  // song returns to its start at frames 3528, 7056, ...: in blocks 3 and 7 (884 frames).
  xmw::Song song = SineSong(49);
  song.patterns.clear();
  xmw::Pattern& p = song.AddPattern(4);
  p.at(0, 0) = {49, 1, 0, 0, 0};
  song.speed = 1;
  fs::path in = WriteSong(song);
  fs::path out = dir / "out.wav";
  struct Case {
    std::string arguments;
    size_t frames;
  };
  for (const Case& c : {Case{"--loops 1", 4 * 884}, Case{"--loops 2", 8 * 884}, Case{"--loops 3 --seconds 0.1", 4410}}) {
    SCOPED_TRACE(c.arguments);
    int status = Run(c.arguments + " " + in.string() + " " + out.string());
    ASSERT_EQ(status, 0) << Stderr();
    Wav wav = ReadWav(out);
    EXPECT_EQ(wav.frames(), c.frames);
  }
}

TEST_F(XmRenderTest, RateSetsTheWavsRateTheLengthsAndThePitch) {
  // Compact playback at 125 BPM: a tick is 20 ms, 960 frames at 48000 Hz, 160 at 8000.
  // The song once through is 64 rows of 6 ticks; --loops ends with the block (20 ms
  // rounded up to 4 frames: 960 and 160 frames) in which the song comes back: the
  // 4-row song at speed 1 comes back at the start of block 4.
  xmw::Song song = SineSong(49);
  fs::path sine = WriteSong(song);
  song.patterns.clear();
  song.AddPattern(4).at(0, 0) = {49, 1, 0, 0, 0};
  song.speed = 1;
  fs::path quick = WriteSong(song, "quick.xm");
  struct Case {
    uint32_t rate;
    fs::path in;
    std::string arguments;
    size_t frames;
  };
  for (const Case& c : {Case{48000, sine, "", 64 * 6 * 960}, Case{48000, sine, "-s 2", 96000},
                        Case{48000, quick, "--loops 1", 5 * 960}, Case{48000, quick, "--loops 2", 9 * 960},
                        Case{8000, sine, "", 64 * 6 * 160}, Case{192000, quick, "--loops 1", 5 * 3840},
                        Case{48000, sine, "--playback tracker", 64 * 6 * 960}}) {
    SCOPED_TRACE(std::to_string(c.rate) + " " + c.in.filename().string() + " " + c.arguments);
    fs::path out = dir / "out.wav";
    ASSERT_EQ(Run("--rate " + std::to_string(c.rate) + " " + c.arguments + " " + c.in.string() + " " + out.string()),
              0)
        << Stderr();
    EXPECT_EQ(Stderr(), "");
    Wav wav = ReadWav(out, c.rate);
    ASSERT_TRUE(wav.valid);
    EXPECT_EQ(wav.frames(), c.frames);
    if (c.arguments.empty()) {
      // The note keeps its pitch: the sample is resampled for the rate.
      EXPECT_NEAR(MeasureFrequency(wav, 0.2, 1.9, c.rate), 8363.0 / 64.0, 8363.0 / 64.0 * 5e-4);
    }
  }
  // The song's length in time does not depend on the rate it is counted at.
  ASSERT_EQ(Run("--info --rate 48000 " + sine.string()), 0) << Stderr();
  EXPECT_NE(Stdout().find("length:       0:07.7 (compact rules)\n"), std::string::npos) << Stdout();
  ASSERT_EQ(Run("--info " + sine.string()), 0) << Stderr();
  EXPECT_NE(Stdout().find("length:       0:07.7 (compact rules)\n"), std::string::npos) << Stdout();
}

TEST_F(XmRenderTest, VerboseTellsAboutTheSong) {
  fs::path in = WriteSong(SineSong(49));
  fs::path out = dir / "out.wav";
  ASSERT_EQ(Run("--verbose --seconds 1 " + in.string() + " " + out.string()), 0) << Stderr();
  std::string text = Stdout();
  EXPECT_NE(text.find("2 channels"), std::string::npos) << text;
  EXPECT_NE(text.find("seconds of audio per second"), std::string::npos) << text;
  ASSERT_EQ(Run("--help"), 0);
  EXPECT_NE(Stdout().find("usage: xmrender"), std::string::npos);
}

TEST_F(XmRenderTest, BadUsageExitsWithTwo) {
  fs::path in = WriteSong(SineSong(49));
  std::string out = (dir / "out.wav").string();
  for (const std::string& arguments :
       {std::string(""), in.string(), in.string() + " " + out + " extra", "--seconds " + in.string() + " " + out,
        "--seconds abc " + in.string() + " " + out, "--seconds -1 " + in.string() + " " + out,
        "--seconds 99999999 " + in.string() + " " + out, "--loops 0 " + in.string() + " " + out,
        "--loops 1.5 " + in.string() + " " + out, "--frobnicate " + in.string() + " " + out, std::string("--seconds"),
        in.string() + " ''", "-o '' " + in.string(), "--verbose=yes " + in.string() + " " + out,
        "--info " + in.string() + " " + out, "--seconds=x " + in.string() + " " + out,
        "--rate 7999 " + in.string() + " " + out, "--rate 192001 " + in.string() + " " + out,
        "--rate 48000.5 " + in.string() + " " + out, "--rate= " + in.string() + " " + out,
        "--rate -48000 " + in.string() + " " + out, in.string() + " " + out + " --rate",
        // 6000 s at 192000 Hz pass the 4 GiB a WAV file holds.
        "--rate 192000 --seconds 6000 " + in.string() + " " + out,
        // Only plain decimal numbers: strtod's other forms are refused.
        "--seconds 0x10 " + in.string() + " " + out, "--seconds 1e2 " + in.string() + " " + out,
        "--seconds inf " + in.string() + " " + out, "--seconds +5 " + in.string() + " " + out,
        "--seconds ' 5' " + in.string() + " " + out, "--seconds 1.2.3 " + in.string() + " " + out,
        "--seconds . " + in.string() + " " + out, "--loops +3 " + in.string() + " " + out,
        "--rate ' 48000' " + in.string() + " " + out}) {
    SCOPED_TRACE(arguments);
    EXPECT_EQ(Run(arguments), 2);
    EXPECT_NE(Stderr().find("usage:"), std::string::npos);
    EXPECT_FALSE(fs::exists(out));
  }
}

TEST_F(XmRenderTest, SecondsMustBeAPlainDecimalNumber) {
  fs::path in = WriteSong(SineSong(49));
  EXPECT_EQ(Run("--seconds 0x10 " + in.string() + " " + (dir / "out.wav").string()), 2);
  EXPECT_EQ(Stderr().rfind("xmrender: --seconds needs a plain decimal number", 0), 0u) << Stderr();
  // What a plain decimal number may look like.
  for (const char* seconds : {"0.25", ".25", "00.250", "0.2500"}) {
    SCOPED_TRACE(seconds);
    ASSERT_EQ(Run(std::string("--seconds ") + seconds + " " + in.string() + " -"), 0) << Stderr();
    EXPECT_EQ(Stdout().size(), 44u + 11025u * 4);
  }
}

TEST_F(XmRenderTest, SecondsAndLoopsTogetherTheFirstToComeEndsWithANote) {
  // The 4-row song at speed 1 comes back to its start in block 3 (see above): --loops 1
  // ends at 4 blocks, 0.08 s.
  xmw::Song song = SineSong(49);
  song.patterns.clear();
  song.AddPattern(4).at(0, 0) = {49, 1, 0, 0, 0};
  song.speed = 1;
  fs::path in = WriteSong(song);
  fs::path out = dir / "out.wav";
  struct Case {
    std::string arguments;
    size_t frames;
    std::string note;
  };
  for (const Case& c : {Case{"--loops 1 --seconds 1", 4 * 884, "xmrender: note: --loops 1 came before --seconds"},
                        Case{"--seconds 0.05 --loops 1", 2205, "xmrender: note: --seconds came before --loops 1"},
                        Case{"--seconds 1 --loops 1000", 44100, "xmrender: note: --seconds came before --loops"}}) {
    SCOPED_TRACE(c.arguments);
    ASSERT_EQ(Run(c.arguments + " " + in.string() + " " + out.string()), 0) << Stderr();
    EXPECT_EQ(ReadWav(out).frames(), c.frames);
    std::string message = Stderr();
    EXPECT_EQ(message.rfind(c.note, 0), 0u) << message;
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
  }
}

TEST_F(XmRenderTest, RefusesToWriteTheWavToATerminal) {
  fs::path in = WriteSong(SineSong(49));
  // `script` gives the program a terminal as its standard output; the captured stdout.txt
  // is what the terminal shows.
  struct Case {
    std::string output;
    std::string says;
  };
  for (const Case& c : {Case{"-", "xmrender: standard output is a terminal"},
                        Case{"/dev/tty", "xmrender: /dev/tty is a terminal"}}) {
    SCOPED_TRACE(c.output);
    std::string command = std::string(XMRENDER_PATH) + " -s 1 " + in.string() + " " + c.output;
    EXPECT_EQ(RunShell("script -qec '" + command + "' /dev/null"), 2);
    std::string shown = Stdout();
    EXPECT_NE(shown.find(c.says + ", and a WAV file is binary"), std::string::npos) << shown;
    EXPECT_NE(shown.find("(> song.wav)"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("RIFF"), std::string::npos);
  }
  // Redirected, the same command writes the WAV.
  std::string command = std::string(XMRENDER_PATH) + " -s 1 " + in.string() + " - > " + (dir / "out.wav").string();
  ASSERT_EQ(RunShell("script -qec '" + command + "' /dev/null"), 0) << Stdout();
  EXPECT_EQ(ReadWav(dir / "out.wav").frames(), 44100u);
}

TEST_F(XmRenderTest, UnloadableFileExitsWithOneAndLeavesNoOutput) {
  fs::path text = dir / "notes.txt";
  std::ofstream(text) << "This is not a module, just some text that is long enough to read a header from."
                      << std::string(400, '.');
  std::vector<uint8_t> bytes = xmw::Write(SineSong(49));
  fs::path cut = dir / "cut.xm";
  std::ofstream(cut, std::ios::binary).write((const char*)bytes.data(), 100);
  fs::path out = dir / "out.wav";
  struct Case {
    fs::path in;
    std::string reason;
  };
  for (const Case& c : {Case{text, "not an XM file"}, Case{cut, "file is truncated"},
                        Case{dir / "missing.xm", "No such file or directory"}, Case{dir, "Is a directory"}}) {
    SCOPED_TRACE(c.in.string());
    EXPECT_EQ(Run(c.in.string() + " " + out.string()), 1);
    std::string message = Stderr();
    EXPECT_NE(message.find("cannot load"), std::string::npos) << message;
    EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;  // one line
    EXPECT_TRUE(OtherFiles({"notes.txt", "cut.xm"}).empty());
  }
  // An output that already exists is left as it was.
  std::ofstream(out) << "keep me";
  EXPECT_EQ(Run(text.string() + " " + out.string()), 1);
  EXPECT_EQ(ReadFile(out), "keep me");
}

TEST_F(XmRenderTest, PipedInputIsReadWhole) {
  fs::path in = WriteSong(SineSong(49));
  fs::path out = dir / "out.wav", piped = dir / "piped.wav";
  ASSERT_EQ(Run("-s 1 " + in.string() + " " + out.string()), 0) << Stderr();
  // An endless tail after the song is never read (the pipe only as far as the song goes),
  // under a memory limit that reading it would pass; a file with a tail loads as well.
  fs::path tailed = dir / "tailed.xm";
  std::ofstream(tailed, std::ios::binary) << ReadFile(in) << std::string(4000, '\x7F');
#ifdef __SANITIZE_ADDRESS__
  const std::string limit = "";
#else
  const std::string limit = "ulimit -v 200000; ";
#endif
  struct Case {
    std::string feed;   // what is piped in
    std::string input;  // the name the input is given
  };
  for (const Case& c : {Case{"cat " + in.string(), "/dev/stdin"}, Case{"cat " + in.string(), "-"},
                        Case{limit + "cat " + in.string() + " /dev/zero", "-"},
                        Case{"cat " + tailed.string(), "/dev/stdin"}, Case{"true", tailed.string()}}) {
    SCOPED_TRACE(c.feed + " | " + c.input);
    fs::remove(piped);
    std::string command = c.feed + " | timeout 20 " + XMRENDER_PATH + " -s 1 " + c.input + " " + piped.string();
    ASSERT_EQ(RunShell(command), 0) << Stderr();
    EXPECT_TRUE(ReadFile(piped) == ReadFile(out));
  }
  // The song's facts from standard input are those of the file.
  ASSERT_EQ(Run("--info " + in.string()), 0) << Stderr();
  std::string facts = Stdout();
  ASSERT_EQ(RunShell(std::string(XMRENDER_PATH) + " --info - < " + in.string()), 0) << Stderr();
  EXPECT_EQ(Stdout(), facts);
}

TEST_F(XmRenderTest, UnwritableOutputExitsWithOneAndLeavesNothing) {
  fs::path in = WriteSong(SineSong(49));
  fs::path out = dir / "no_such_folder" / "out.wav";
  EXPECT_EQ(Run("--seconds 1 " + in.string() + " " + out.string()), 1);
  EXPECT_NE(Stderr().find("cannot write " + out.string() + ": No such file or directory"), std::string::npos)
      << Stderr();
  EXPECT_TRUE(OtherFiles({"song.xm"}).empty());
  EXPECT_EQ(Run("--seconds 1 " + in.string() + " /dev/full"), 1);
  EXPECT_NE(Stderr().find("No space left on device"), std::string::npos) << Stderr();
}

TEST_F(XmRenderTest, ReplacesARegularFileInPlaceThroughItsSymlinkKeepingTheMode) {
  fs::path in = WriteSong(SineSong(49));
  fs::path target = dir / "target.wav", link = dir / "link.wav";
  std::ofstream(target) << "old";
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  fs::create_symlink("target.wav", link);
  ASSERT_EQ(Run("-s 1 " + in.string() + " " + link.string()), 0) << Stderr();
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::file_size(target), 44u + 44100u * 4);
  struct stat info;
  ASSERT_EQ(stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  // A dangling link gets its target made.
  fs::path dangling = dir / "dangling.wav";
  fs::create_symlink("made.wav", dangling);
  ASSERT_EQ(Run("-s 1 " + in.string() + " " + dangling.string()), 0) << Stderr();
  EXPECT_TRUE(fs::is_symlink(dangling));
  EXPECT_EQ(fs::file_size(dir / "made.wav"), 44u + 44100u * 4);
  EXPECT_TRUE(OtherFiles({"song.xm", "target.wav", "link.wav", "dangling.wav", "made.wav"}).empty());
}

// Replacing keeps the file's owner and group where the process may set them (as root, a
// file of another user stays theirs); a symlink loop fails as the shell's > does.
TEST_F(XmRenderTest, ReplacingKeepsTheOwnerAndASymlinkLoopFails) {
  fs::path in = WriteSong(SineSong(49));
  fs::path loop = dir / "loop.wav";
  fs::create_symlink("loop.wav", loop);
  EXPECT_EQ(Run("-s 1 " + in.string() + " " + loop.string()), 1);
  EXPECT_NE(Stderr().find("cannot write " + loop.string() + ": Too many levels of symbolic links"), std::string::npos)
      << Stderr();
  EXPECT_TRUE(fs::is_symlink(loop));
  EXPECT_TRUE(OtherFiles({"song.xm", "loop.wav"}).empty());
  if (geteuid() != 0) GTEST_SKIP() << "giving a file to another owner needs root";
  const uid_t other = 65534;  // nobody:nogroup; the numbers need no such user
  for (bool named : {false, true}) {
    SCOPED_TRACE(named ? "named temporary" : "unnamed temporary");
    fs::path out = dir / "theirs.wav";
    std::ofstream(out) << "old";
    ASSERT_EQ(chown(out.c_str(), other, other), 0);
    ASSERT_EQ(chmod(out.c_str(), 0604), 0);
    std::string environment = named ? "XMRENDER_NAMED_TEMPORARY=1 " : "";
    ASSERT_EQ(RunShell(environment + XMRENDER_PATH + " -s 1 " + in.string() + " " + out.string()), 0) << Stderr();
    struct stat info;
    ASSERT_EQ(stat(out.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, other);
    EXPECT_EQ(info.st_gid, other);
    EXPECT_EQ(info.st_mode & 07777, 0604u);
    EXPECT_EQ(info.st_size, 44 + 44100 * 4);
  }
}

TEST_F(XmRenderTest, WritesThroughToAFifo) {
  fs::path in = WriteSong(SineSong(49));
  fs::path fifo = dir / "fifo", copy = dir / "copy.wav", out = dir / "out.wav";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(Run("-s 1 " + in.string() + " " + out.string()), 0) << Stderr();
  ASSERT_EQ(RunShell(std::string(XMRENDER_PATH) + " -s 1 " + in.string() + " " + fifo.string() + " & cat " +
                     fifo.string() + " > " + copy.string() + "; wait $!"),
            0)
      << Stderr();
  struct stat info;
  ASSERT_EQ(lstat(fifo.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  EXPECT_TRUE(ReadFile(copy) == ReadFile(out));
}

TEST_F(XmRenderTest, RefusesToWriteOverItsInput) {
  fs::path in = WriteSong(SineSong(49));
  std::string song = ReadFile(in);
  fs::create_symlink("song.xm", dir / "alias.xm");
  fs::create_hard_link(in, dir / "hard.xm");
  for (const std::string& output : {in.string(), (dir / "alias.xm").string(), (dir / "hard.xm").string()}) {
    SCOPED_TRACE(output);
    EXPECT_EQ(Run("-s 1 " + in.string() + " " + output), 2);
    EXPECT_NE(Stderr().find("is the input file"), std::string::npos) << Stderr();
    EXPECT_TRUE(ReadFile(in) == song);
  }
  // Standard output opened onto the song, named "-" or through /dev/stdout.
  for (const char* output : {"-", "/dev/stdout"}) {
    SCOPED_TRACE(output);
    EXPECT_EQ(RunShell(std::string(XMRENDER_PATH) + " -s 1 " + in.string() + " " + output + " 1<>" + in.string()), 2);
    EXPECT_NE(Stderr().find("is the input file"), std::string::npos) << Stderr();
    EXPECT_TRUE(ReadFile(in) == song);
  }
}

// A descriptor onto a file that no path names (a deleted file kept open, an O_TMPFILE, a
// memfd), named as /proc/self/fd/N or /dev/stdout: the WAV goes into that very file, and
// no file named after its "(deleted)" link text appears anywhere.
TEST_F(XmRenderTest, WritesIntoAnUnnamedFileNamedThroughItsDescriptor) {
  fs::path in = WriteSong(SineSong(49));
  fs::path reference = dir / "reference.wav";
  ASSERT_EQ(Run("-s 1 " + in.string() + " " + reference.string()), 0) << Stderr();
  std::string expected = ReadFile(reference);
  struct Case {
    std::string kind;
    bool asStdout;
  };
  for (const Case& c : {Case{"deleted", false}, Case{"deleted", true}, Case{"tmpfile", false}, Case{"memfd", false},
                        Case{"memfd", true}}) {
    SCOPED_TRACE(c.kind + (c.asStdout ? " as /dev/stdout" : " as /proc/self/fd/N"));
    int fd = -1;
    if (c.kind == "deleted") {
      fd = open((dir / "gone.wav").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
      unlink((dir / "gone.wav").c_str());
    } else if (c.kind == "tmpfile") {
      fd = open(dir.c_str(), O_TMPFILE | O_RDWR, 0644);
    } else {
      fd = memfd_create("xmrender_out", 0);
    }
    ASSERT_GE(fd, 0) << strerror(errno);
    ASSERT_EQ(write(fd, "old bytes", 9), 9);  // replaced, as > would
    std::string command = std::string(XMRENDER_PATH) + " -s 1 " + in.string();
    command += c.asStdout ? " /dev/stdout >&" + std::to_string(fd) : " /proc/self/fd/" + std::to_string(fd);
    EXPECT_EQ(RunShell(command), 0) << Stderr();
    std::string got(expected.size() + 16, '\0');
    ssize_t n = pread(fd, &got[0], got.size(), 0);
    close(fd);
    ASSERT_GE(n, 0);
    got.resize((size_t)n);
    EXPECT_TRUE(got == expected) << got.size();
    EXPECT_TRUE(OtherFiles({"song.xm", "reference.wav"}).empty()) << testing::PrintToString(OtherFiles({"song.xm"}));
    EXPECT_FALSE(fs::exists("/memfd:xmrender_out (deleted)"));
    fs::remove("/memfd:xmrender_out (deleted)");
    for (const std::string& name : OtherFiles({"song.xm", "reference.wav"})) fs::remove(dir / name);
  }
}

TEST_F(XmRenderTest, ProgressLineOnlyOnATerminal) {
  fs::path in = WriteSong(SineSong(49));
  fs::path out = dir / "out.wav";
  // `script` gives the program a pseudo-terminal; the render's stderr then shows one
  // progress line, rewritten in place.
  std::string command = std::string(XMRENDER_PATH) + " -s 30 " + in.string() + " " + out.string();
  ASSERT_EQ(RunShell("script -qec '" + command + "' /dev/null"), 0) << Stderr();
  std::string shown = Stdout();
  EXPECT_NE(shown.find("xmrender: 0:30.0 of 0:30.0 (100%)"), std::string::npos) << shown;
  EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), 1) << shown;
  ASSERT_EQ(Run("-s 30 " + in.string() + " " + out.string()), 0);
  EXPECT_EQ(Stderr(), "");  // not a terminal: nothing
}

// Forks xmrender writing a long render to out.wav, waits until it has its output open,
// and returns its process id (-1 on failure). With `fileLimit`, it runs under that
// file-size limit (bytes).
pid_t StartLongRender(const fs::path& in, const fs::path& out, bool namedTemporary, rlim_t fileLimit = 0) {
  pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (namedTemporary) setenv("XMRENDER_NAMED_TEMPORARY", "1", 1);
    if (fileLimit) {
      struct rlimit limit = {fileLimit, fileLimit};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    execl(XMRENDER_PATH, XMRENDER_PATH, "--seconds", "21600", in.c_str(), out.c_str(), (char*)nullptr);
    _exit(127);
  }
  // The output is open once one of the child's descriptors names the output's folder.
  std::string folder = out.parent_path().string() + "/";
  fs::path descriptors = "/proc/" + std::to_string(child) + "/fd";
  for (int i = 0; i < 500; i++) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(descriptors, error)) {
      std::string target = fs::read_symlink(entry.path(), error).string();
      if (!error && target.rfind(folder, 0) == 0 && target.find("song.xm") == std::string::npos) return child;
    }
    usleep(10000);
  }
  return child;
}

TEST_F(XmRenderTest, InterruptedRunLeavesNoFile) {
  fs::path in = WriteSong(SineSong(49));
  fs::path out = dir / "out.wav";
  // Unnamed until complete: nothing is left whatever ends the process, SIGKILL too. With
  // a named temporary (where the file system has no unnamed files), every signal that
  // can be caught removes it.
  for (bool named : {false, true}) {
    for (int signalNumber : {SIGINT, SIGTERM, SIGQUIT, SIGPIPE, SIGUSR1, SIGALRM, SIGHUP, SIGSYS, SIGPWR, SIGIO,
                             SIGSTKFLT, SIGRTMIN, SIGRTMIN + 5, SIGRTMAX, SIGKILL}) {
      if (named && signalNumber == SIGKILL) continue;
      SCOPED_TRACE(std::string(named ? "named " : "unnamed ") + strsignal(signalNumber));
      pid_t child = StartLongRender(in, out, named);
      ASSERT_GT(child, 0);
      if (named) {
        EXPECT_EQ(OtherFiles({"song.xm"}).size(), 1u);
      }
      kill(child, signalNumber);
      int status = 0;
      waitpid(child, &status, 0);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signalNumber) << status;
      EXPECT_TRUE(OtherFiles({"song.xm"}).empty());
    }
    // A file-size limit (ulimit -f) stops the render with SIGXFSZ.
    SCOPED_TRACE(std::string(named ? "named" : "unnamed") + " SIGXFSZ");
    pid_t child = StartLongRender(in, out, named, 1 << 20);
    ASSERT_GT(child, 0);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
    EXPECT_TRUE(OtherFiles({"song.xm"}).empty());
  }
}

// A signal that comes the moment the named temporary is made: strace delivers it as the
// system call that makes the file returns (found by a first traced run). The handlers are
// in place by then, and the signal waits until the name is known to them.
TEST_F(XmRenderTest, SignalAsTheTemporaryIsMadeLeavesNoFile) {
  if (system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
  fs::path in = WriteSong(SineSong(49));
  fs::path trace = dir / "trace.txt";
  std::string render = std::string(XMRENDER_PATH) + " -s 1 " + in.string() + " " + (dir / "out.wav").string();
  std::string traced = "XMRENDER_NAMED_TEMPORARY=1 strace -e trace=openat -o " + trace.string() + " ";
  if (RunShell(traced + render) != 0) GTEST_SKIP() << "strace cannot trace here: " << Stderr();
  std::string lines = ReadFile(trace);
  int calls = 0, made = 0;
  for (size_t at = 0; (at = lines.find("openat(", at)) != std::string::npos; at++) {
    calls++;
    if (lines.find(".part", at) < lines.find('\n', at)) made = calls;
  }
  ASSERT_GT(made, 0) << lines;
  fs::remove(trace);
  fs::remove(dir / "out.wav");
  for (int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signalNumber));
    std::string inject = "XMRENDER_NAMED_TEMPORARY=1 strace -o /dev/null -e trace=openat -e inject=openat:signal=" +
                         std::to_string(signalNumber) + ":when=" + std::to_string(made) + " ";
    EXPECT_EQ(RunShell(inject + render), 128 + signalNumber) << Stderr();
    EXPECT_TRUE(OtherFiles({"song.xm"}).empty()) << testing::PrintToString(OtherFiles({"song.xm"}));
    for (const std::string& name : OtherFiles({"song.xm"})) fs::remove(dir / name);
  }
}

}  // namespace
