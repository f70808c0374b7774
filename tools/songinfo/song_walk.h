// Runs a song tick after tick with no mixing, to find where it ends: the song is over
// when playback comes back to a row it has already played. The ticks are the player's
// own (bw_player_skip_tick), so the frames found here are the frames a render gives.
#pragma once
#include <stdint.h>

#include "brindlewick.h"

struct SongWalk {
  int32_t playback;       // the rules the song was walked by, BW_PLAYBACK_COMPACT or BW_PLAYBACK_TRACKER
  int32_t rate;           // output rate the frames count at, Hz
  uint64_t onceFrames;    // frames until the song comes back to a played row; the cap when it does not
  bool ends;              // true when it came back within the cap
  uint64_t loopsFrames;   // frames to the end of the block with the K-th return to the restart position
  bool loopsReached;      // true when K returns came within the cap (always false for K = 0)
  int32_t loopsSeen;      // returns to the restart position counted, 0..K
};

// What one tick did, as the walk needs it.
struct WalkTick {
  int32_t order;    // order position the tick played, 0..255
  int32_t pattern;  // pattern at that order, 0..255
  int32_t row;      // row it played, 0..255
  bool rowStarts;   // true: it was the first tick of its row (or of a pass of a delayed row)
  bool returned;    // true: it came back to the restart position (the position's loops grew)
  int32_t frames;   // frames it lasts, >= 1
};

// The walk in progress: the rows played and where the song has got to.
struct SongWalker {
  SongWalk walk;                   // the results so far
  uint64_t capFrames;              // where the walk stops at the latest
  int32_t loops;                   // returns to count, 0 for none
  int32_t blockLength;             // frames of a render block at the rate, for loopsFrames
  uint64_t frame;                  // frames before the next tick
  bool onceDone;                   // true once the song has come back to a played row
  int32_t lastOrder;               // order of the last row started, -1 before the first
  int32_t lastPattern;             // pattern of that order
  int32_t lastRow;                 // that row, -1 before the first
  uint8_t visited[256 * 256 / 8];  // one bit per (order, row) played since the start or since cleared
};

// Starts a walk of at most capFrames at an output rate, counting up to `loops` returns
// to the restart position (0: none asked).
void WalkerStart(SongWalker* walker, int32_t rate, uint64_t capFrames, int32_t loops);
// Whether the walk wants another tick: false once the cap is reached or all it looks
// for is found.
bool WalkerWantsTick(const SongWalker* walker);
// Takes the next tick of the song (its cells tell a pattern loop or delay).
void WalkerTake(SongWalker* walker, const bw_song* song, const WalkTick& tick);

// Walks the song from the start of playback in a playback mode (BW_PLAYBACK_*) at an
// output rate for at most capFrames. False when the player cannot be made (the mode or
// rate out of range, or out of memory).
bool WalkSong(const bw_song* song, int32_t playback, int32_t rate, uint64_t capFrames, int32_t loops,
              SongWalk* walk);

// The same from an order position, 0..length - 1, as a player restarted there plays it
// (bw_player_restart); false also for an order outside the song.
bool WalkSongFrom(const bw_song* song, int32_t playback, int32_t rate, uint64_t capFrames, int32_t loops,
                  int32_t startOrder, SongWalk* walk);

// Where the tools stop a song that never comes back to a row it has played: 30 minutes.
const double kWalkCapSeconds = 30.0 * 60.0;

// Frames of a render block at a rate: 20 ms rounded up to a multiple of 4 frames (884 at
// 44100 Hz). --loops stops at the end of the block in which the K-th return falls.
inline int32_t BlockFrames(int32_t rate) { return (rate * 20 / 1000 + 3) & ~3; }

// A length in frames at a rate as m:ss.s.
void FormatLength(uint64_t frames, int32_t rate, char* text, int32_t size);
