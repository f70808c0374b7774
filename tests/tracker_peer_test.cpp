// The peer check: every command's song rendered by libopenmpt, which plays a file whose
// tracker field names FastTracker 2 by that tracker's rules, and by our engine in
// tracker mode; per tick the loudness, the pitch and the balance must agree, and so must
// the order, timing and number of rows. Running the program prints the table of measured
// agreement for every command.
//
// The harness is held to account twice: commands that compact playback already plays as
// the tracker does must agree in compact mode too, and a song played with one parameter
// changed must be told apart on the measure that parameter moves.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "peer/peer_measure.h"
#include "peer/peer_render.h"
#include "peer/peer_songs.h"
#include "brindlewick.h"
#include "xmwriter/xm_writer.h"

namespace peer {
namespace {

// What the two renderers may differ by: our mixer's own rounding, its volume ramps and
// where the small reads of libopenmpt place a row change.
struct Tolerance {
  double db = 1.0;          // per-tick loudness, dB
  double cents = 6.0;       // per-tick pitch, cents
  double pan = 6.0;         // per-tick balance, pan units of 256
  int64_t rowFrames = 64;   // a row's start and the song's end, frames
};
const Tolerance kTolerance;

// Cases where libopenmpt plays a tick otherwise than the tracker, with the loudness
// tolerance they get instead. "7 tremolo": on tick 14 (row 2, tick 2) the tremolo is at
// position 192 with depth 12, so the tracker plays 48 - (255 x 12 >> 6) = volume 1, where
// libopenmpt plays about volume 6 (15 dB louder); only reading our tick with the tracker's
// tick-long ramp from the tick before comes near it, 1.004 dB away, now that volume 1 is
// played at its true gain (the old 1/255 steps played it at 0.7 of it, 0.70 dB away).
const std::map<std::string, double> kLoudnessTolerance = {{"7 tremolo", 1.1}};

// E8x does nothing in the tracker (its table of E commands has nothing under 8), where
// libopenmpt sets a coarse panning: the peer plays such a case with those cells' effects
// taken out, so our engine must sound as if E8x were not there.
const std::set<std::string> kNothingInTheTracker = {"E8 (no effect)"};

// The song with every E8x effect taken out of its cells.
xmw::Song WithoutE8(xmw::Song song) {
  for (xmw::Pattern& pattern : song.patterns) {
    for (xmw::Cell& cell : pattern.cells) {
      if (cell.effect == 0xE && (cell.parameter >> 4) == 0x8) cell.effect = cell.parameter = 0;
    }
  }
  return song;
}

const int64_t kMaxFrames = 60 * 44100;

// The measures on which a comparison falls outside the tolerance, as words; "" when none.
// Compact mode's linear panning law puts a centred voice a little off the square-root
// law's centre, and more so at low volumes: its runs leave the balance out.
std::string Failures(const Agreement& a, bool balance = true, const Tolerance& t = kTolerance) {
  std::string out;
  auto add = [&out](bool bad, const std::string& what) {
    if (bad) out += (out.empty() ? "" : ", ") + what;
  };
  add(a.ticks == 0, "nothing compared");
  add(a.maxDb > t.db, "loudness (tick " + std::to_string(a.worstDbTick) + ")");
  add(a.maxCents > t.cents, "pitch (tick " + std::to_string(a.worstCentsTick) + ")");
  add(balance && a.maxPan > t.pan, "balance (tick " + std::to_string(a.worstPanTick) + ")");
  add(!a.rowsMatch, "rows (" + a.firstRowMismatch + ")");
  add(a.rowsMatch && a.maxRowShift > t.rowFrames, "row timing");
  add(a.rowsMatch && std::llabs((long long)a.lengthDiff) > t.rowFrames, "song length");
  return out;
}

struct Compared {
  Agreement agreement;
  double gainDb = 0;
};

// Our engine's level less libopenmpt's, for a steady centred note: measured once per mode
// (compact mode's linear panning law puts a centred voice 3 dB lower).
double Gain(uint8_t playback) {
  static double gains[2] = {NAN, NAN};
  if (std::isnan(gains[playback])) {
    std::vector<uint8_t> file = xmw::Write(CalibrationSong());
    Rendering theirs = RenderLibopenmpt(file, 5 * 44100);
    Rendering ours = RenderOurs(file, playback, theirs.Frames());
    gains[playback] = GainOffset(ours, theirs);
  }
  return gains[playback];
}

Compared RenderBoth(const xmw::Song& played, const xmw::Song& ours, uint8_t playback, uint8_t leaveOut = 0) {
  Compared c;
  Rendering theirs = RenderLibopenmpt(xmw::Write(played), kMaxFrames);
  EXPECT_TRUE(theirs.loaded) << "libopenmpt refused the song";
  int64_t frames = (theirs.songEndFrame >= 0 ? theirs.songEndFrame : theirs.Frames()) + 2 * 44100;
  Rendering mine = RenderOurs(xmw::Write(ours), playback, frames);
  EXPECT_TRUE(mine.loaded) << "our loader refused the song";
  c.gainDb = Gain(playback);
  c.agreement = Compare(mine, theirs, c.gainDb, (leaveOut & kRowStartFree) != 0);
  if (getenv("PEER_DUMP")) PrintTicks(mine, theirs, c.gainDb);
  return c;
}

std::vector<std::string>& TableLines() {
  static std::vector<std::string> lines;
  return lines;
}

std::string TableLine(const std::string& name, const Agreement& a, const std::string& failures) {
  char line[512];
  snprintf(line, sizeof line, "| %-52s | %5d | %6.2f | %7.2f | %5.1f | %-5s | %6lld | %6lld | %s", name.c_str(),
           a.ticks, a.maxDb, a.maxCents, a.maxPan, a.rowsMatch ? "same" : "DIFF", (long long)a.maxRowShift,
           (long long)a.lengthDiff, failures.empty() ? "agrees" : ("DIFFERS: " + failures).c_str());
  return line;
}

class PeerTable : public ::testing::Environment {
 public:
  void TearDown() override {
    if (TableLines().empty()) return;
    printf("\nPeer check, tracker mode against libopenmpt (largest difference over all ticks; tolerance %.1f dB, "
           "%.1f cents, %.1f pan units, %lld frames; our level less libopenmpt's: %.2f dB)\n",
           kTolerance.db, kTolerance.cents, kTolerance.pan, (long long)kTolerance.rowFrames, Gain(BW_PLAYBACK_TRACKER));
    printf("| %-52s | %5s | %6s | %7s | %5s | %-5s | %6s | %6s | %s\n", "command", "ticks", "dB", "cents", "pan",
           "rows", "shift", "length", "result");
    for (const std::string& line : TableLines()) printf("%s\n", line.c_str());
  }
};
const auto* const kTable = ::testing::AddGlobalTestEnvironment(new PeerTable);

class TrackerPeerTest : public ::testing::TestWithParam<PeerCase> {};

TEST_P(TrackerPeerTest, AgreesWithLibopenmpt) {
  const PeerCase& c = GetParam();
  xmw::Song song = c.make();
  bool nothing = kNothingInTheTracker.count(c.name) != 0;
  Compared result = RenderBoth(nothing ? WithoutE8(song) : song, song, BW_PLAYBACK_TRACKER, c.leaveOut);
  Tolerance tolerance = kTolerance;
  if (kLoudnessTolerance.count(c.name)) tolerance.db = kLoudnessTolerance.at(c.name);
  std::string failures = Failures(result.agreement, true, tolerance);
  TableLines().push_back(TableLine(c.name, result.agreement, failures));
  printf("%s\n", TableLines().back().c_str());
  EXPECT_EQ(failures, "") << c.name;
}

std::string CaseName(const ::testing::TestParamInfo<PeerCase>& info) {
  std::string name = std::to_string(info.index) + "_";
  for (const char* p = info.param.name; *p && name.size() < 40; p++)
    name += (isalnum((unsigned char)*p) ? *p : '_');
  return name;
}

INSTANTIATE_TEST_SUITE_P(Commands, TrackerPeerTest, ::testing::ValuesIn(PeerCases()), CaseName);

// Plain notes, Cxx and the volume column's set volume are played alike by both modes, so
// the harness must find compact mode in agreement on them too (balance aside).
TEST(TrackerPeerHarness, CompactModeAgreesOnCommandsBothModesShare) {
  xmw::Song song = SharedCommandsSong();
  Agreement a = RenderBoth(song, song, BW_PLAYBACK_COMPACT).agreement;
  EXPECT_EQ(Failures(a, false), "");
  printf("compact mode, shared commands: loudness %.2f dB, pitch %.2f cents, rows %s\n", a.maxDb, a.maxCents,
         a.rowsMatch ? "same" : "differ");
}

// A song whose one parameter was changed must be told apart on the measure it moves, while
// the song itself agrees: in compact mode for what both modes play alike, in tracker mode
// for the rest.
class TrackerPeerMutation : public ::testing::TestWithParam<Mutation> {};

TEST_P(TrackerPeerMutation, WrongParameterIsFlagged) {
  const Mutation& m = GetParam();
  // The last one plays the same song in compact mode to show its rounded tick: the song
  // itself is what libopenmpt agrees with in tracker mode.
  bool sameSong = xmw::Write(m.played()) == xmw::Write(m.wrong());
  uint8_t rightMode = sameSong ? (uint8_t)BW_PLAYBACK_TRACKER : m.playback;
  Agreement right = RenderBoth(m.played(), m.played(), rightMode).agreement;
  Agreement wrong = RenderBoth(m.played(), m.wrong(), m.playback).agreement;
  EXPECT_EQ(Failures(right, rightMode == BW_PLAYBACK_TRACKER || m.measure == kBalance), "") << m.name;
  switch (m.measure) {
    case kLoudness:
      EXPECT_GT(wrong.maxDb, kTolerance.db) << m.name;
      break;
    case kPitch:
      EXPECT_GT(wrong.maxCents, kTolerance.cents) << m.name;
      break;
    case kBalance:
      EXPECT_GT(wrong.maxPan, kTolerance.pan) << m.name;
      break;
    case kRows:
      EXPECT_TRUE(!wrong.rowsMatch || wrong.maxRowShift > kTolerance.rowFrames ||
                  std::llabs((long long)wrong.lengthDiff) > kTolerance.rowFrames)
          << m.name;
      break;
  }
  printf("%s: loudness %.2f dB, pitch %.2f cents, balance %.1f, rows %s, shift %lld frames\n", m.name, wrong.maxDb,
         wrong.maxCents, wrong.maxPan, wrong.rowsMatch ? "same" : "differ", (long long)wrong.maxRowShift);
}

INSTANTIATE_TEST_SUITE_P(Mutations, TrackerPeerMutation, ::testing::ValuesIn(Mutations()),
                         [](const ::testing::TestParamInfo<Mutation>& info) { return std::to_string(info.index); });

}  // namespace
}  // namespace peer
