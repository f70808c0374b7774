// End to end: the xmcheck program on small songs written with the XM writer: the song's
// facts, the list of what compact playback ignores (name, count, first place) with the
// advice that goes with it, none of that for tracker playback, the strict check, input
// that is not a plain file (pipes, devices, folders, missing files), several songs in
// one run (every name an input, the copy only with -o) and the usage.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tool_test.h"
#include "xmwriter/xm_writer.h"

namespace {

namespace fs = std::filesystem;

xmw::Song PlainSong() {
  xmw::Song song;
  song.name = "Census";
  song.channels = 4;
  xmw::Instrument ins = test::ShortSampleInstrument();
  song.instruments.push_back(ins);
  song.instruments.push_back(ins);
  song.instruments.push_back(ins);
  xmw::Pattern& p = song.AddPattern(16);
  p.at(0, 0) = {49, 1, 0x40, 0x0C, 0x20};  // set volume twice: played by both modes
  song.AddPattern(16);
  song.orders = {0, 1, 1};
  return song;
}

class XmCheckTest : public test::ToolTest {
 protected:
  std::string out, err;

  // Runs a shell command (XMCHECK stands for the program) and keeps both streams.
  int Run(const std::string& command) {
    std::string full = command;
    for (size_t at; (at = full.find("XMCHECK")) != std::string::npos;) full.replace(at, 7, XMCHECK_PATH);
    int status = RunShell(full);
    out = Stdout();
    err = Stderr();
    return status;
  }
};

using test::ReadFile;

// The endless inputs run under a small address-space limit, so that reading them whole
// would fail; a sanitizer's shadow memory alone needs more than any such limit.
#ifdef __SANITIZE_ADDRESS__
const std::string kMemoryLimit = "";
#else
const std::string kMemoryLimit = "ulimit -v 200000; ";
#endif

TEST_F(XmCheckTest, ListsWhatCompactPlaybackIgnoresWithCountAndFirstPlace) {
  xmw::Song song = PlainSong();
  // Pattern 1 is played twice (orders 1 and 2): its cells count twice.
  song.patterns[1].at(3, 2) = {0, 0, 0, 0x09, 0x40};   // sample offset
  song.patterns[1].at(9, 3) = {0, 0, 0, 0x09, 0x10};
  song.patterns[0].at(5, 1) = {0, 0, 0, 0x0E, 0x62};   // pattern loop
  song.patterns[0].at(6, 0) = {0, 0, 0, 0x10, 0x20};   // global volume
  song.patterns[0].at(7, 0) = {0, 0, 0, 0x14, 0x03};   // key off at tick 3
  song.patterns[0].at(8, 0) = {0, 0, 0, 0x14, 0x00};   // key off now: played
  song.instruments[1].pan.points = {{0, 32}, {10, 0}};
  song.instruments[1].pan.type = 1;
  song.instruments[2].vibratoDepth = 4;
  song.instruments[2].vibratoRate = 8;
  fs::path in = WriteSong(song);
  ASSERT_EQ(Run("XMCHECK " + in.string()), 0) << err;
  EXPECT_NE(out.find("title:        Census\n"), std::string::npos) << out;
  EXPECT_NE(out.find("commands:     9xx Cxx Gxx Kxx E6x vol 10-50\n"), std::string::npos) << out;
  EXPECT_EQ(err,
            "xmcheck: " + in.string() + ": compact playback ignores what follows:\n"
            "xmcheck: warning: 9xx sample offset: 4 times, first at order 1, row 3, channel 3\n"
            "xmcheck: warning: Gxx set global volume: 1 time, first at order 0, row 6, channel 1\n"
            "xmcheck: warning: E6x pattern loop: 1 time, first at order 0, row 5, channel 2\n"
            "xmcheck: warning: Kxx key off at a later tick (xx > 0): 1 time, first at order 0, row 7, channel 1\n"
            "xmcheck: warning: instrument panning envelope: 1 instrument, first instrument 2\n"
            "xmcheck: warning: instrument auto-vibrato: 1 instrument, first instrument 3\n"
            "xmcheck: build the player with tracker playback (-DBRINDLEWICK_PLAYBACK=tracker) to hear them as the "
            "tracker plays them\n");
  // Tracker playback plays all of it.
  ASSERT_EQ(Run("XMCHECK --playback tracker " + in.string()), 0) << err;
  EXPECT_EQ(err, "");
  EXPECT_NE(out.find("accepted"), std::string::npos);
}

// Compact playback plays the Amiga frequency table (with its own period formula): the
// table is a fact of the song, not something compact ignores.
TEST_F(XmCheckTest, AmigaFrequencyTableIsAFactNotAWarning) {
  xmw::Song song = PlainSong();
  song.flags = 0;
  fs::path in = WriteSong(song);
  ASSERT_EQ(Run("XMCHECK --strict " + in.string()), 0) << err;
  EXPECT_NE(out.find("frequencies:  Amiga"), std::string::npos) << out;
  EXPECT_EQ(err.find("warning:"), std::string::npos) << err;
}

TEST_F(XmCheckTest, StrictCheckRefusesIgnoredCommandsAndDropsTheCopy) {
  fs::path clean = WriteSong(PlainSong(), "clean.xm");
  xmw::Song song = PlainSong();
  song.patterns[0].at(2, 0) = {0, 0, 0, 0x0D, 0x00};  // pattern break
  fs::path breaking = WriteSong(song, "break.xm");
  fs::path copy = dir / "copy.xm";
  struct Case {
    fs::path in;
    std::string options;
    int status;
  };
  for (const Case& c : {Case{clean, "--strict", 0}, Case{breaking, "", 0}, Case{breaking, "--strict", 1},
                        Case{breaking, "--strict --playback tracker", 0}}) {
    SCOPED_TRACE(c.in.filename().string() + " " + c.options);
    fs::remove(copy);
    ASSERT_EQ(Run("XMCHECK " + c.options + " -o " + copy.string() + " " + c.in.string()), c.status) << err;
    if (c.status == 0) {
      EXPECT_TRUE(ReadFile(copy) == ReadFile(c.in));
    } else {
      EXPECT_FALSE(fs::exists(copy));
      EXPECT_NE(err.find("Dxx pattern break"), std::string::npos) << err;
      EXPECT_NE(err.find("refused"), std::string::npos) << err;
    }
  }
  EXPECT_EQ(Run("XMCHECK -o " + clean.string() + " " + clean.string()), 2);
  EXPECT_NE(err.find("is the input file"), std::string::npos) << err;
  std::vector<uint8_t> bytes = xmw::Write(PlainSong());
  EXPECT_TRUE(ReadFile(clean) == std::string(bytes.begin(), bytes.end()));
}

TEST_F(XmCheckTest, InputThatIsNotAPlainFile) {
  fs::path in = WriteSong(PlainSong());
  struct Case {
    std::string command;
    int status;
    std::string said;  // on either stream
  };
  const Case cases[] = {
      {"cat " + in.string() + " | XMCHECK /dev/stdin", 0, "title:        Census"},
      {"cat " + in.string() + " | XMCHECK --copy=" + (dir / "piped_copy.xm").string() + " /dev/stdin", 0, "accepted"},
      {"XMCHECK - < " + in.string(), 0, "title:        Census"},
      // Endless input: refused at once, with little memory.
      {kMemoryLimit + "XMCHECK /dev/zero", 1, "not an XM file"},
      {kMemoryLimit + "head -c 300000000 /dev/zero | XMCHECK /dev/stdin", 1, "not an XM file"},
      {"XMCHECK " + (dir / "missing.xm").string(), 1, "missing.xm: No such file or directory"},
      {"XMCHECK " + dir.string(), 1, ": Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(Run(c.command), c.status) << out << err;
    EXPECT_NE((out + err).find(c.said), std::string::npos) << out << err;
  }
  EXPECT_TRUE(ReadFile(dir / "piped_copy.xm") == ReadFile(in));
}

// Bytes after a complete song: a pipe is read only as far as the song goes, by its header
// sizes, so an endless tail costs nothing and the copy is the song alone; a file with
// the same tail loads too. Songs of every shape the sizes take (16-bit samples of an odd
// byte length, several instruments, an empty instrument whose header the file leaves
// out, a pattern without rows whose data is passed over) load the same from a pipe as
// from a file with a tail.
TEST_F(XmCheckTest, APipeIsReadOnlyAsFarAsTheSongGoes) {
  fs::path in = WriteSong(PlainSong());
  std::string song = ReadFile(in);
  fs::path tailed = dir / "tailed.xm", copy = dir / "copy.xm";
  std::ofstream(tailed, std::ios::binary) << song << std::string(5000, '\x5A');
  struct Case {
    std::string command;
    std::string said;  // on standard output
  };
  const Case cases[] = {
      {kMemoryLimit + "cat " + in.string() + " /dev/zero | timeout 10 XMCHECK /dev/stdin", "accepted"},
      {kMemoryLimit + "cat " + in.string() + " /dev/zero | timeout 10 XMCHECK -o " + copy.string() + " -", "accepted"},
      {"XMCHECK " + tailed.string(), "title:        Census"},
      {"cat " + tailed.string() + " | XMCHECK -", "title:        Census"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(Run(c.command), 0) << out << err;
    EXPECT_NE(out.find(c.said), std::string::npos) << out << err;
  }
  EXPECT_TRUE(ReadFile(copy) == song) << ReadFile(copy).size();

  auto bytesOf = [](const xmw::Song& shape) {
    std::vector<uint8_t> b = xmw::Write(shape);
    return std::string(b.begin(), b.end());
  };
  struct Shape {
    std::string bytes;  // the song's file
    std::string song;   // what the loader reads of it: the copy from a pipe
  };
  std::vector<Shape> shapes;
  xmw::Song sixteen = PlainSong();
  sixteen.instruments[1].samples[0].sixteenBit = true;
  sixteen.instruments[1].samples.push_back(sixteen.instruments[1].samples[0]);
  shapes.push_back({bytesOf(sixteen), bytesOf(sixteen)});
  // The last sample's byte length made odd, its data one byte longer: the odd byte is no
  // frame, the loader leaves it, and the song ends before it.
  xmw::Song oddLast = PlainSong();
  oddLast.instruments[2].samples[0].sixteenBit = true;
  std::string odd = bytesOf(oddLast);
  size_t lengthAt = odd.size() - 64 - 40;  // the last sample header's length field (32 frames)
  ASSERT_EQ((uint8_t)odd[lengthAt], 64);
  odd[lengthAt] = 65;
  shapes.push_back({odd + "\x01", odd});
  xmw::Song emptyLast = PlainSong();
  emptyLast.instruments.push_back(xmw::Instrument());
  emptyLast.instruments.back().headerSize = 263;  // counted, but left out of the file
  std::string cut = bytesOf(emptyLast);
  cut.resize(cut.size() - (263 - 29));
  shapes.push_back({cut, cut + std::string(263 - 29, '\x21')});  // the size takes in the tail (below)
  // A pattern without rows whose header announces packed data: passed over unread.
  xmw::Song rowless = PlainSong();
  rowless.AddPattern(16).at(1, 1) = {49, 1, 0, 0, 0};
  rowless.orders = {0, 1, 2};
  std::string noRows = bytesOf(rowless);
  size_t third = 60 + 276;
  for (int p = 0; p < 2; p++) third += 9 + (uint8_t)noRows[third + 7] + 256 * (uint8_t)noRows[third + 8];
  ASSERT_EQ(noRows[third + 5], 16);
  noRows[third + 5] = 0;
  shapes.push_back({noRows, noRows});
  for (size_t k = 0; k < shapes.size(); k++) {
    SCOPED_TRACE(k);
    std::ofstream(tailed, std::ios::binary) << shapes[k].bytes << std::string(3000, '\x21');
    ASSERT_EQ(Run("XMCHECK --playback tracker " + tailed.string()), 0) << err;
    std::string fromFile = out.substr(out.find('\n'));
    ASSERT_EQ(Run("cat " + tailed.string() + " | XMCHECK --playback tracker -o " + copy.string() + " -"), 0) << err;
    EXPECT_EQ(out.substr(out.find('\n')), fromFile);
    EXPECT_TRUE(ReadFile(copy) == shapes[k].song) << ReadFile(copy).size() << " " << shapes[k].song.size();
  }
}

// Every name is an input: two songs are two checks, and neither file is written. Each
// gets its verdict line; the summary counts them; one refusal makes the exit status 1.
TEST_F(XmCheckTest, SeveralSongsAreEachCheckedAndNoneIsOverwritten) {
  fs::path a = WriteSong(PlainSong(), "a.xm");
  xmw::Song breaking = PlainSong();
  breaking.patterns[0].at(2, 0) = {0, 0, 0, 0x0D, 0x00};  // pattern break: refused by --strict
  fs::path b = WriteSong(breaking, "b.xm");
  fs::path cut = dir / "cut.xm";  // a truncated song: refused by the loader
  std::string aBytes = ReadFile(a), bBytes = ReadFile(b);
  std::ofstream(cut, std::ios::binary) << aBytes.substr(0, 100);
  struct Case {
    std::string arguments;
    int status;
    std::vector<std::string> said;  // lines of standard output, in order
    std::string warned;             // on standard error, "" for nothing in particular
  };
  const std::string as = a.string(), bs = b.string(), cs = cut.string();
  const Case cases[] = {
      {as + " " + bs, 0,
       {"xmcheck: " + as + ": accepted", "xmcheck: " + bs + ": accepted",
        "xmcheck: 2 songs checked: 2 accepted, 0 refused"},
       "Dxx pattern break"},
      {as + " " + cs + " " + bs, 1,
       {"xmcheck: " + as + ": accepted", "xmcheck: " + bs + ": accepted",
        "xmcheck: 3 songs checked: 2 accepted, 1 refused"},
       "xmcheck: " + cs + ": the player would refuse this song: "},
      {"--strict " + as + " " + bs, 1,
       {"xmcheck: " + as + ": accepted", "xmcheck: 2 songs checked: 1 accepted, 1 refused"},
       "xmcheck: " + bs + ": refused: the song uses what compact playback ignores (strict check)"},
      {"-- " + as + " " + (dir / "missing.xm").string(), 1,
       {"xmcheck: " + as + ": accepted", "xmcheck: 2 songs checked: 1 accepted, 1 refused"},
       "missing.xm: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    EXPECT_EQ(Run("XMCHECK " + c.arguments), c.status) << out << err;
    std::string expected;
    for (const std::string& line : c.said) expected += line + "\n";
    EXPECT_EQ(out, expected) << err;  // verdicts only: the facts are for a single song
    EXPECT_NE(err.find(c.warned), std::string::npos) << err;
    // A song that uses nothing compact playback ignores gets no lines on standard error.
    EXPECT_EQ(err.find(as + ":"), std::string::npos) << err;
    EXPECT_TRUE(ReadFile(a) == aBytes);
    EXPECT_TRUE(ReadFile(b) == bBytes);
  }
}

TEST_F(XmCheckTest, UsageHelpAndVersion) {
  fs::path a = WriteSong(PlainSong(), "a.xm");
  fs::path b = WriteSong(PlainSong(), "b.xm");
  fs::path copy = dir / "copy.xm";
  struct Case {
    std::string arguments;
    int status;
    std::string said;  // on either stream
  };
  const Case cases[] = {
      {"--version", 0, "xmcheck "},
      {"--help", 0, "-o, --copy FILE"},
      {"-h", 0, "usage: xmcheck [OPTIONS] INPUT.xm [INPUT.xm ...]"},
      {"", 2, "xmcheck: no input given"},
      {"-o " + copy.string() + " " + a.string() + " " + b.string(), 2, "several inputs"},
      {"-o " + copy.string() + " -o " + copy.string() + " " + a.string(), 2, "-o is given twice"},
      {a.string() + " -o", 2, "-o needs the copy's file name"},
      {"--playback fast " + a.string(), 2, "--playback needs compact or tracker"},
      {"--copies " + a.string(), 2, "unknown option --copies"},
      {"--limit-ms 0x10 " + a.string(), 2, "--limit-ms needs a time in ms"},
      {"--limit-ms 0 " + a.string(), 2, "--limit-ms needs a time in ms"},
      {"\"\"", 2, "empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    EXPECT_EQ(Run("XMCHECK " + c.arguments), c.status) << out << err;
    EXPECT_NE((out + err).find(c.said), std::string::npos) << out << err;
    EXPECT_EQ(out.empty(), c.status != 0) << "help and version on standard output, usage errors on standard error";
    EXPECT_FALSE(fs::exists(copy));
  }
  // The copy with its value after '=' and after the input.
  ASSERT_EQ(Run("XMCHECK " + a.string() + " --copy=" + copy.string()), 0) << err;
  EXPECT_TRUE(ReadFile(copy) == ReadFile(a));
  EXPECT_NE(out.find("title:        Census\n"), std::string::npos) << out;
}

// The copy goes where xmrender's output would: a device or a FIFO is written through and
// stays what it is, a symlink stays and its target gets the bytes, "-" is standard output
// (the verdict then on standard error). A refused song writes nothing and removes none
// of them: only a regular file of the copy's name is removed.
TEST_F(XmCheckTest, CopyIsWrittenAsXmrenderWritesItsOutput) {
  fs::path good = WriteSong(PlainSong(), "good.xm");
  std::string song = ReadFile(good);
  fs::path bad = dir / "bad.xm";
  std::ofstream(bad, std::ios::binary) << song.substr(0, 100);  // truncated: refused
  fs::path target = dir / "target.xm", fifo = dir / "fifo", received = dir / "received.xm";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(mknod((dir / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);  // a /dev/null of our own
  }
  fs::create_symlink("target.xm", dir / "link.xm");
  fs::create_symlink("null", dir / "device_link.xm");
  struct Case {
    std::string copy;  // in dir
    bool fromFifo;     // read back from the FIFO
    mode_t type;       // what lstat finds there afterwards, accepted or refused
  };
  const Case cases[] = {{"null", false, S_IFCHR}, {"device_link.xm", false, S_IFLNK}, {"fifo", true, S_IFIFO},
                        {"link.xm", false, S_IFLNK}};
  for (const Case& c : cases) {
    if (!root && (c.copy == "null" || c.copy == "device_link.xm")) continue;  // a device node needs root
    for (bool accepted : {true, false}) {
      SCOPED_TRACE(c.copy + (accepted ? " accepted" : " refused"));
      std::ofstream(target) << "keep";
      fs::remove(received);
      fs::path copy = dir / c.copy;
      std::string command = "XMCHECK -o " + copy.string() + " " + (accepted ? good : bad).string();
      // The reader is started either way; a refused song's copy is never opened, so it
      // is given an end by a writer of its own.
      if (c.fromFifo) {
        command = "timeout 10 cat " + fifo.string() + " > " + received.string() + " & " + command + "; status=$?; " +
                  (accepted ? "" : ": > " + fifo.string() + "; ") + "wait; exit $status";
      }
      EXPECT_EQ(Run("timeout 20 sh -c '" + command + "'"), accepted ? 0 : 1) << out << err;
      struct stat info;
      ASSERT_EQ(lstat(copy.c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & S_IFMT, c.type);
      if (c.fromFifo) {
        EXPECT_TRUE(ReadFile(received) == (accepted ? song : std::string()));
      }
      EXPECT_EQ(ReadFile(target), accepted && c.copy == "link.xm" ? song : std::string("keep"));
      EXPECT_NE((out + err).find(accepted ? "accepted" : "would refuse"), std::string::npos) << out << err;
    }
  }
  // "-": the bytes on standard output, the verdict and the facts on standard error.
  ASSERT_EQ(Run("XMCHECK -o - " + good.string() + " > " + received.string()), 0) << err;
  EXPECT_TRUE(ReadFile(received) == song);
  EXPECT_NE(err.find("xmcheck: " + good.string() + ": accepted"), std::string::npos) << err;
  EXPECT_NE(err.find("title:        Census"), std::string::npos) << err;
}

}  // namespace
