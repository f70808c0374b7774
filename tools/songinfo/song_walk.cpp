#include "songinfo/song_walk.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

bool TestAndSet(SongWalker* walker, int32_t order, int32_t row) {
  int32_t i = order * 256 + row;
  bool seen = (walker->visited[i >> 3] >> (i & 7)) & 1;
  walker->visited[i >> 3] |= (uint8_t)(1 << (i & 7));
  return seen;
}

void Clear(SongWalker* walker, int32_t order, int32_t fromRow, int32_t toRow) {
  for (int32_t row = fromRow; row <= toRow; row++) {
    int32_t i = order * 256 + row;
    walker->visited[i >> 3] &= (uint8_t)~(1 << (i & 7));
  }
}

// True when a cell of the pattern's row holds Exy with the given x and y > 0.
bool RowHasExtended(const bw_song* song, int32_t pattern, int32_t row, uint8_t x) {
  bw_song_info info;
  if (bw_song_get_info(song, &info) != BW_OK) return false;
  for (int32_t channel = 0; channel < info.channels; channel++) {
    bw_cell cell;
    if (bw_song_get_cell(song, pattern, row, channel, &cell) != BW_OK) return false;
    if (cell.effect == 0x0E && (cell.parameter >> 4) == x && (cell.parameter & 15) != 0) return true;
  }
  return false;
}

// A row started: the song is over when it is one played before, unless a pattern delay
// repeats it or a pattern loop plays its stretch again.
void TakeRowStart(SongWalker* walker, const bw_song* song, const WalkTick& tick) {
  int32_t order = tick.order, row = tick.row;
  bool sameOrderBack = order == walker->lastOrder && row <= walker->lastRow;
  if (sameOrderBack && row == walker->lastRow && RowHasExtended(song, walker->lastPattern, walker->lastRow, 0xE)) {
    return;  // a pattern delay repeating its row: the same row, not a return
  }
  if (sameOrderBack && RowHasExtended(song, walker->lastPattern, walker->lastRow, 0x6)) {
    Clear(walker, order, row, walker->lastRow);  // a pattern loop jumping back, on purpose
  }
  if (order >= 0 && order <= 255 && row >= 0 && row <= 255 && TestAndSet(walker, order, row)) {
    walker->onceDone = true;
    walker->walk.ends = true;
    walker->walk.onceFrames = walker->frame;
  }
  walker->lastOrder = order;
  walker->lastPattern = tick.pattern;
  walker->lastRow = row;
}

}  // namespace

void WalkerStart(SongWalker* walker, int32_t rate, uint64_t capFrames, int32_t loops) {
  memset(walker, 0, sizeof *walker);
  walker->walk.rate = rate;
  walker->walk.onceFrames = capFrames;
  walker->capFrames = capFrames;
  walker->loops = loops;
  walker->blockLength = BlockFrames(rate);
  walker->lastOrder = walker->lastRow = -1;
}

bool WalkerWantsTick(const SongWalker* walker) {
  bool found = walker->onceDone && (walker->loops == 0 || walker->walk.loopsReached);
  return walker->frame < walker->capFrames && !found;
}

void WalkerTake(SongWalker* walker, const bw_song* song, const WalkTick& tick) {
  SongWalk* walk = &walker->walk;
  // A return to the restart position, counted as the renderer's --loops counts it: the
  // block it falls in is the last one rendered.
  if (tick.returned && walk->loopsSeen < walker->loops && ++walk->loopsSeen == walker->loops) {
    uint64_t block = (uint64_t)walker->blockLength;
    walk->loopsReached = true;
    walk->loopsFrames = (walker->frame / block + 1) * block;
  }
  if (tick.rowStarts && !walker->onceDone) TakeRowStart(walker, song, tick);
  walker->frame += (uint64_t)tick.frames;
}

bool WalkSong(const bw_song* song, int32_t playback, int32_t rate, uint64_t capFrames, int32_t loops,
              SongWalk* walk) {
  return WalkSongFrom(song, playback, rate, capFrames, loops, 0, walk);
}

bool WalkSongFrom(const bw_song* song, int32_t playback, int32_t rate, uint64_t capFrames, int32_t loops,
                  int32_t startOrder, SongWalk* walk) {
  bw_player* player = nullptr;
  if (bw_player_new(song, playback, rate, &player) != BW_OK) return false;
  if (startOrder != 0 && bw_player_restart(player, startOrder) != BW_OK) {
    bw_player_free(player);
    return false;
  }
  // The walker's marks of the rows played (8 KB) live on the heap, not the stack.
  SongWalker* walker = (SongWalker*)malloc(sizeof(SongWalker));
  if (!walker) {
    bw_player_free(player);
    return false;
  }
  WalkerStart(walker, rate, capFrames, loops);
  // The tick within its row is counted here: a row lasts as many ticks as the speed the
  // position gives after each tick (a new speed takes effect on the row it is set on).
  int32_t nextTick = 0, loopsBefore = 0;
  while (WalkerWantsTick(walker)) {
    WalkTick tick;
    tick.rowStarts = nextTick == 0;
    tick.frames = bw_player_skip_tick(player);
    bw_position position;
    bw_player_get_position(player, &position);
    tick.order = position.order;
    tick.pattern = position.pattern;
    tick.row = position.row;
    tick.returned = position.loops > loopsBefore;
    loopsBefore = position.loops;
    nextTick = nextTick + 1 >= position.speed ? 0 : nextTick + 1;
    WalkerTake(walker, song, tick);
  }
  bw_player_free(player);
  *walk = walker->walk;
  walk->playback = playback;
  free(walker);
  return true;
}

void FormatLength(uint64_t frames, int32_t rate, char* text, int32_t size) {
  uint64_t tenths = (frames * 10 + (uint64_t)rate / 2) / (uint64_t)rate;
  snprintf(text, (size_t)size, "%llu:%02llu.%llu", (unsigned long long)(tenths / 600),
           (unsigned long long)(tenths / 10 % 60), (unsigned long long)(tenths % 10));
}
