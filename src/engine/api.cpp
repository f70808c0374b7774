// The public calls (brindlewick.h) on the engine's song and playback records.
#include "brindlewick.h"

#include "base/fmath.h"
#include "base/size_first.h"
#include "engine/player.h"
#include "platform/platform.h"
#include "sequencer/sequencer.h"

namespace {

// The public names are opaque; inside they are the engine's own records.
const Song* SongOf(const bw_song* song) { return reinterpret_cast<const Song*>(song); }
Player* PlayerOf(bw_player* player) { return reinterpret_cast<Player*>(player); }
const Player* PlayerOf(const bw_player* player) { return reinterpret_cast<const Player*>(player); }

// Volume heard on a channel, 0..64, and pan, 0..255, from its voice or its tracker state.
void HeardLevels(const Player* player, const Channel* channel, int32_t* volume, int32_t* pan) {
  // Tracker playback's finalVolume is scaled so that 65536 gives 64, rounded to the nearest: 32768
  // gives (2097152 + 32768) >> 16 = 32. Compact playback halves actualVolume, rounding halves up:
  // 127 gives 64 and 1 gives 1.
  if (TrackerPlayback(player)) {
    *volume = (int32_t)(((int64_t)channel->finalVolume * 64 + 32768) >> 16);
    *pan = channel->finalPan;
  } else {
    *volume = (channel->voice->actualVolume + 1) / 2;
    *pan = channel->voice->actualPan;
  }
  // Both modes' results are clamped to the ranges the API promises, whatever the voice or channel
  // holds.
  if (*volume > 64) *volume = 64;
  if (*volume < 0) *volume = 0;
  if (*pan < 0) *pan = 0;
  if (*pan > 255) *pan = 255;
}

// A name from the file as the header gives it: up to `size` bytes, to the first zero,
// trailing spaces removed, the rest of `to` (size + 1 bytes) zero.
void CopyName(const char* from, int32_t size, char* to) {
  // Example with size 22 and "Lead  " then a zero: end stops at the zero (6), drops the two spaces
  // (4), and bytes 4..22 become zero. Since end never exceeds size, to[size] is always zero.
  int32_t end = 0;
  while (end < size && from[end] != '\0') end++;
  while (end > 0 && from[end - 1] == ' ') end--;
  for (int32_t i = 0; i <= size; i++) to[i] = i < end ? from[i] : '\0';
}

// The name of an instrument or a sample, "" in a build that keeps none.
template <typename Record>
void CopyRecordName(const Record& record, char* to) {
#if SIZE_FIRST
  (void)record;
  // 23 bytes is what CopyName writes for a 22-byte name (size + 1), so both builds fill the same
  // field alike.
  for (int32_t i = 0; i < 23; i++) to[i] = '\0';
#else
  CopyName(record.name, 22, to);
#endif
}

}  // namespace

extern "C" {

// The outputs are cleared first, so an early return still leaves *song null and *reason set to the
// argument error's text; after the load, *reason is whatever SongLoad left in failure. A null
// result with failure.result still BW_OK is reported as out of memory.
bw_result bw_song_load(const void* data, size_t size, bw_song** song, const char** reason) {
  if (song) *song = nullptr;
  if (reason) *reason = bw_result_text(BW_ERROR_ARGUMENT);
  if (!data || !song) return BW_ERROR_ARGUMENT;
  LoadFailure failure = {BW_OK, ""};
  Song* loaded = SongLoad((const uint8_t*)data, (uint64_t)size, nullptr, &failure);
  if (reason) *reason = failure.reason;
  if (!loaded) return failure.result != BW_OK ? (bw_result)failure.result : BW_ERROR_OUT_OF_MEMORY;
  *song = reinterpret_cast<bw_song*>(loaded);
  return BW_OK;
}

void bw_song_free(bw_song* song) { SongFree(reinterpret_cast<Song*>(song)); }

bw_result bw_song_get_info(const bw_song* handle, bw_song_info* info) {
  const Song* song = SongOf(handle);
  if (!song || !info) return BW_ERROR_ARGUMENT;
  // The title is up to 20 bytes, so info->title takes 21 with its terminating zero.
  CopyName(song->title, 20, info->title);
  info->channels = song->numChannels;
  info->length = song->songLength;
  info->restart = song->restartPosition;
  info->patterns = song->numPatterns;
  info->instruments = song->numInstruments;
  info->linear = (song->flags & SONG_LINEAR_FREQUENCIES) ? 1 : 0;
  info->speed = song->defaultSpeed;
  info->tempo = song->defaultBpm;
  return BW_OK;
}

// Returns -1 for a null song or an order outside 0..songLength - 1.
int32_t bw_song_pattern_at(const bw_song* handle, int32_t order) {
  const Song* song = SongOf(handle);
  if (!song || order < 0 || order >= song->songLength) return -1;
  return song->orderTable[order];
}

// Returns 0 for a null song, a pattern number out of range or a pattern without cells. The cell
// and row calls use this as their whole check of song and pattern.
int32_t bw_song_pattern_rows(const bw_song* handle, int32_t pattern) {
  const Song* song = SongOf(handle);
  if (!song || pattern < 0 || pattern >= song->numPatterns || !song->patterns[pattern].cells) return 0;
  return song->patterns[pattern].numRows;
}

namespace {

// A stored cell as the API gives it (key off back to 97).
void CopyCell(const NoteCell& from, bw_cell* cell) {
  // A stored key off (255) is handed out as 97.
  cell->note = from.note == 255 ? 97 : from.note;
  cell->instrument = from.instrument;
  cell->volume = from.volumeByte;
  cell->effect = from.effect;
  cell->parameter = from.parameter;
}

}  // namespace

bw_result bw_song_get_cell(const bw_song* handle, int32_t pattern, int32_t row, int32_t channel, bw_cell* cell) {
  const Song* song = SongOf(handle);
  // If the rows check passes, song is non-null and the pattern has cells, so reading numChannels
  // here is defined. A null song gives 0 rows and fails for any row >= 0.
  if (!cell || bw_song_pattern_rows(handle, pattern) <= row || row < 0 || channel < 0 ||
      channel >= song->numChannels) {
    return BW_ERROR_ARGUMENT;
  }
  // Cells are stored row by row: with 8 channels, row 3, channel 2 is cell 3 * 8 + 2 = 26.
  CopyCell(song->patterns[pattern].cells[row * song->numChannels + channel], cell);
  return BW_OK;
}

bw_result bw_song_get_row(const bw_song* handle, int32_t pattern, int32_t row, bw_cell* cells, int32_t count) {
  const Song* song = SongOf(handle);
  // A count of 0 copies nothing and succeeds. A count above the song's channels is refused rather
  // than cut short.
  if (!cells || bw_song_pattern_rows(handle, pattern) <= row || row < 0 || count < 0 || count > song->numChannels) {
    return BW_ERROR_ARGUMENT;
  }
  const NoteCell* from = song->patterns[pattern].cells + row * song->numChannels;
  for (int32_t channel = 0; channel < count; channel++) CopyCell(from[channel], &cells[channel]);
  return BW_OK;
}

bw_result bw_song_get_instrument(const bw_song* handle, int32_t instrument, bw_instrument_info* info) {
  const Song* song = SongOf(handle);
  // Instruments are numbered from 1. Number n reads instruments[n - 1].
  if (!song || !info || instrument < 1 || instrument > song->numInstruments) return BW_ERROR_ARGUMENT;
  const Instrument& from = song->instruments[instrument - 1];
  info->samples = from.numSamples;
  info->volume_envelope = (from.volumeType & ENV_ON) ? 1 : 0;
  info->panning_envelope = (from.panType & ENV_ON) ? 1 : 0;
  info->vibrato_depth = from.vibratoDepth;
  info->fadeout = from.fadeoutInFile;
  CopyRecordName(from, info->name);
  return BW_OK;
}

bw_result bw_song_get_sample(const bw_song* handle, int32_t instrument, int32_t sample, bw_sample_info* info) {
  const Song* song = SongOf(handle);
  if (!song || !info || instrument < 1 || instrument > song->numInstruments) return BW_ERROR_ARGUMENT;
  const Instrument& owner = song->instruments[instrument - 1];
  // Samples are numbered from 1 within their instrument.
  if (sample < 1 || sample > owner.numSamples) return BW_ERROR_ARGUMENT;
  const Sample& from = *owner.samples[sample - 1];
  CopyRecordName(from, info->name);
  // A loop start and length are reported only for a looped sample with frames; otherwise both are
  // 0.
  bool looped = from.loopMode != LOOP_NONE && from.length > 0;
  info->frames = (int32_t)from.length;
  // Forward gives 1, ping-pong 2, and any other mode 0.
  info->loop = from.loopMode == LOOP_FORWARD ? 1 : from.loopMode == LOOP_PINGPONG ? 2 : 0;
  info->loop_start = looped ? (int32_t)from.loopStart : 0;
  info->loop_length = looped ? (int32_t)from.loopLength : 0;
  info->volume = from.defaultVolume;
  info->pan = from.defaultPan;
  info->finetune = from.finetune;
  info->relative_note = from.relativeNote;
  return BW_OK;
}

bw_result bw_player_new(const bw_song* song, int32_t playback, int32_t rate, bw_player** player) {
  // The player record keeps the song pointer and reads it while playing (position, restart), so
  // the song must stay loaded until the player is freed.
  if (player) *player = nullptr;
  if (!song || !player || (playback != BW_PLAYBACK_COMPACT && playback != BW_PLAYBACK_TRACKER) ||
      rate < BW_RATE_MIN || rate > BW_RATE_MAX) {
    return BW_ERROR_ARGUMENT;
  }
  // The record is allocated zeroed, and PlayerStart begins it with no channel muted.
  Player* record = (Player*)LocalAlloc(LMEM_ZEROINIT, sizeof(Player));
  if (!record) return BW_ERROR_OUT_OF_MEMORY;
  PlayerStart(record, SongOf(song), (uint8_t)playback, rate, 0);
  *player = reinterpret_cast<bw_player*>(record);
  return BW_OK;
}

void bw_player_free(bw_player* handle) {
  // Frees the record allocated by LocalAlloc in bw_player_new.
  if (handle) LocalFree(handle);
}

int32_t bw_render(bw_player* handle, int16_t* frames, int32_t count) {
  Player* player = PlayerOf(handle);
  if (!player || !frames || count <= 0) return 0;
  // Each frame is a left and a right value, so frames must hold 2 * count values. The result is
  // count, or 0 when nothing was written.
  RenderPcm16(player, frames, count);
  return count;
}

int32_t bw_render_float(bw_player* handle, float* frames, int32_t count) {
  Player* player = PlayerOf(handle);
  if (!player || !frames || count <= 0) return 0;
  RenderFloat(player, frames, count);
  return count;
}

bw_result bw_player_get_position(const bw_player* handle, bw_position* position) {
  const Player* player = PlayerOf(handle);
  if (!player || !position) return BW_ERROR_ARGUMENT;
  position->order = player->order;
  // The order table is read only for an order in 0..255; otherwise the pattern is reported as 0.
  position->pattern = player->order >= 0 && player->order < 256 ? player->song->orderTable[player->order] : 0;
  position->row = player->row;
  // The tick counter already points at the next tick; the one played is the one before.
  position->tick = player->ticksPlayed == 0 ? 0 : player->tick > 0 ? player->tick - 1 : player->speed - 1;
  position->speed = player->speed;
  position->tempo = player->bpm;
  position->time_ms = HandedOutTimeMs(player);
  position->loops = player->loops;
  position->frames = player->framesOut;
  return BW_OK;
}

bw_result bw_player_restart(bw_player* handle, int32_t order) {
  Player* player = PlayerOf(handle);
  if (!player || order < 0 || order >= player->song->songLength) return BW_ERROR_ARGUMENT;
  // The gain stays as set.
  const float volumeUnit = player->mixer.volumeUnit;
  const double volumeSteps = player->mixer.volumeSteps;
  PlayerStart(player, player->song, player->playback, player->mixRate, player->mixer.muted);
  player->mixer.volumeUnit = volumeUnit;
  player->mixer.volumeSteps = volumeSteps;
  // Order 0 is where PlayerStart already begins. Any other order is reached through nextOrder at
  // the first row change.
  if (order > 0) player->nextOrder = order;
  return BW_OK;
}

bw_result bw_player_set_gain(bw_player* handle, double decibels) {
  Player* player = PlayerOf(handle);
  // (Written so that a NaN fails too.)
  if (!player || !(decibels >= BW_GAIN_MIN_DB && decibels <= BW_GAIN_MAX_DB)) return BW_ERROR_ARGUMENT;
#ifdef BRINDLEWICK_FIXED_PLAYBACK
  // A player build's gain is fixed when it is built.
  return BW_ERROR_ARGUMENT;
#else
  // The volume steps follow the mode, as PlayerStart chooses them, so only the decibel gain
  // changes the unit.
  const double steps = TrackerPlayback(player) ? kTrackerVolumeSteps : kCompactVolumeSteps;
  MixSetVolumeUnit(&player->mixer, steps, DecibelGain(decibels));
  return BW_OK;
#endif
}

bw_result bw_player_mute(bw_player* handle, int32_t channel, int32_t muted) {
  Player* player = PlayerOf(handle);
  if (!player || channel < 0 || channel > 31) return BW_ERROR_ARGUMENT;
  // Channel 5, for example, is bit 0x20 of the mask the mixer reads.
  uint32_t bit = (uint32_t)1 << channel;
  player->mixer.muted = muted ? player->mixer.muted | bit : player->mixer.muted & ~bit;
  return BW_OK;
}

bw_result bw_player_get_channel(const bw_player* handle, int32_t channel, bw_channel_state* state) {
  const Player* player = PlayerOf(handle);
  // The bound is the player's active channel count, not the song's.
  if (!player || !state || channel < 0 || channel >= ActiveChannelCount(player)) return BW_ERROR_ARGUMENT;
  const Channel* c = &player->channels[channel];
  // A channel that has started no note reports note and instrument 0. Compact playback stores both
  // from 0 and reports them plus 1.
  bool started = c->notesStarted != 0;
  if (TrackerPlayback(player)) {
    state->note = started ? c->noteNumber : 0;
    state->instrument = started ? c->instrumentNumber : 0;
  } else {
    state->note = started ? c->keyNote + 1 : 0;
    state->instrument = started ? c->instrument + 1 : 0;
  }
  HeardLevels(player, c, &state->volume, &state->pan);
  state->sounding = c->voice->sample != nullptr;
  state->notes = c->notesStarted;
  return BW_OK;
}

int32_t bw_player_skip_tick(bw_player* handle) {
  Player* player = PlayerOf(handle);
  if (!player) return 0;
  // The unplayed rest of the block is dropped first, and the clock with it, so the position
  // matches what was handed out. The tick then runs without mixing, so voices do not move and the
  // song clock does not advance.
  DropBlockRest(player);
  PlayerTick(player);
  // With no frames left in the tick, the next block mixed starts by running the following tick.
  // The result is how many frames the skipped tick would have lasted at the new tempo.
  player->tickSamplesLeft = 0;
  return player->samplesPerTick;
}

const char* bw_result_text(bw_result result) {
  switch (result) {
    case BW_OK: return "no error";
    case BW_ERROR_ARGUMENT: return "invalid argument";
    case BW_ERROR_NOT_XM: return "not an XM file (signature)";
    case BW_ERROR_TRUNCATED: return "file is truncated";
    case BW_ERROR_TOO_LARGE: return "larger than the player holds";
    case BW_ERROR_BAD_VALUE: return "a value the player cannot play";
    case BW_ERROR_OUT_OF_MEMORY: return "out of memory";
  }
  // Values outside the enumeration get this text. Each text is a string literal, so it lasts for
  // the whole program.
  return "unknown result";
}

}  // extern "C"
