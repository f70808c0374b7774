/*
 * brindlewick.h: an XM (Extended Module) player as a library.
 *
 * Load a song from memory, make a player for it, and ask the player for sound: it
 * renders interleaved stereo frames (left first) into your buffer, as many as you ask
 * for. Nothing here opens a file or a device, starts a thread or keeps a global that
 * changes: a song is read-only once loaded, and all that moves while a song plays lives
 * in its player.
 *
 *     bw_song* song;
 *     const char* reason;
 *     if (bw_song_load(bytes, size, &song, &reason) != BW_OK) { puts(reason); return; }
 *     bw_player* player;
 *     if (bw_player_new(song, BW_PLAYBACK_TRACKER, 48000, &player) == BW_OK) {
 *       int16_t frames[2 * 1024];
 *       while (playing) { bw_render(player, frames, 1024); write_to_device(frames); }
 *       bw_player_free(player);
 *     }
 *     bw_song_free(song);
 *
 * Threads. The calls keep no shared state of their own, so different players may run on
 * different threads at once, also players of the same song (a song is only read while it
 * plays). The calls on one player must not overlap: make them from one thread, or hold
 * your own lock around them (a position read from another thread while that player
 * renders is not safe). Free a song only after every player made for it is freed.
 *
 * Same bits. For a given song, playback mode and rate, the frames are the same whatever
 * counts you ask for them in, and the same on every build of the library (Linux,
 * Windows, WebAssembly).
 */
#ifndef BRINDLEWICK_H
#define BRINDLEWICK_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A loaded song: what the file holds, read-only from loading to bw_song_free. */
typedef struct bw_song bw_song;
/* A player: one song's playback state (position, channels, voices, clock). */
typedef struct bw_player bw_player;

/* What a call returns. */
typedef enum bw_result {
  BW_OK = 0,
  BW_ERROR_ARGUMENT = 1,      /* a null pointer, or a value outside the range a call takes */
  BW_ERROR_NOT_XM = 2,        /* the data does not start with the XM signature */
  BW_ERROR_TRUNCATED = 3,     /* the data ends inside a header or inside the pattern data */
  BW_ERROR_TOO_LARGE = 4,     /* more channels, orders, patterns, rows, instruments or samples than the player holds */
  BW_ERROR_BAD_VALUE = 5,     /* a value the player cannot play (a default speed or tempo of 0) */
  BW_ERROR_OUT_OF_MEMORY = 6  /* an allocation failed */
} bw_result;

/* The two sets of playback rules. */
typedef enum bw_playback {
  BW_PLAYBACK_COMPACT = 0, /* the player's own reduced rules: a subset of the commands */
  BW_PLAYBACK_TRACKER = 1  /* every XM command and instrument feature, as FastTracker 2 plays them */
} bw_playback;

/* Output rates a player takes, in Hz. */
#define BW_RATE_MIN 8000
#define BW_RATE_MAX 192000

/* ---- Songs ---- */

/* Loads an XM file held in memory (size bytes at data). The bytes are copied: data may
 * be released once the call returns. On success *song is the song and BW_OK is
 * returned; on failure *song is null and, when reason is not null, *reason says why in
 * a short English phrase ("file is truncated", "more than 32 channels"...): a constant
 * string that lives as long as the program. A file whose sample data is cut short
 * loads, keeping the whole frames present. Any thread. */
bw_result bw_song_load(const void* data, size_t size, bw_song** song, const char** reason);

/* Releases a song and all it holds. Null is ignored. Free its players first. */
void bw_song_free(bw_song* song);

/* What a song is made of. */
typedef struct bw_song_info {
  char title[21];         /* the song's name from the file, NUL-terminated, trailing spaces removed */
  int32_t channels;       /* channels per row, 0..32 */
  int32_t length;         /* entries in the order table that are played, 0..256 */
  int32_t restart;        /* order the song continues at after its last, 0..length - 1 (0 when empty) */
  int32_t patterns;       /* patterns, 0..256 */
  int32_t instruments;    /* instruments, 0..128 */
  int32_t linear;         /* 1: linear frequency table; 0: Amiga periods */
  int32_t speed;          /* ticks per row at the start, 1..31 */
  int32_t tempo;          /* beats per minute at the start, 1..255 */
} bw_song_info;

/* Fills *info. BW_ERROR_ARGUMENT when song or info is null. Any thread. */
bw_result bw_song_get_info(const bw_song* song, bw_song_info* info);

/* The pattern number at an order position, 0..255, or -1 when order is outside
 * 0..length - 1. Any thread. */
int32_t bw_song_pattern_at(const bw_song* song, int32_t order);

/* Rows of a pattern, 1..256, or 0 when the song has no such pattern. Any thread. */
int32_t bw_song_pattern_rows(const bw_song* song, int32_t pattern);

/* One cell of a pattern, as the file gives it. */
typedef struct bw_cell {
  uint8_t note;        /* 0 none, 1..96 a note (1 = lowest C), 97 key off */
  uint8_t instrument;  /* 0 none, 1..128 */
  uint8_t volume;      /* the volume-column byte */
  uint8_t effect;      /* effect number, 0..35 (0..9, then A = 10 ... Z = 35) */
  uint8_t parameter;   /* effect parameter */
} bw_cell;

/* Reads the cell of a pattern at a row and channel into *cell. BW_ERROR_ARGUMENT when
 * any of them is outside the song (or a pointer is null). Any thread. */
bw_result bw_song_get_cell(const bw_song* song, int32_t pattern, int32_t row, int32_t channel, bw_cell* cell);

/* Reads the first count cells of a pattern's row (channels 0..count - 1) into
 * cells[0..count - 1], each as bw_song_get_cell gives it: one call for a row where a
 * program reads whole patterns. BW_ERROR_ARGUMENT, with nothing written, when the pattern
 * or row is outside the song, count is below 0 or above the song's channels, or a pointer
 * is null. Any thread. */
bw_result bw_song_get_row(const bw_song* song, int32_t pattern, int32_t row, bw_cell* cells, int32_t count);

/* Names. Instrument and sample names are where trackers keep a song's message and
 * credits, one line of up to 22 bytes each. They come as the file stores them, up to the
 * first zero byte with trailing spaces removed: any byte but 0, in no defined character
 * set (mostly code page 437), so show them with the bytes you cannot print replaced.
 * A build of the library compiled to put its size first (BRINDLEWICK_SIZE_FIRST, the
 * Windows player's) keeps no names: they are all "". */

/* What an instrument uses, as the player keeps it. */
typedef struct bw_instrument_info {
  int32_t samples;           /* samples, 0..16 */
  int32_t volume_envelope;   /* 1: a volume envelope that plays (on, 2 points or more) */
  int32_t panning_envelope;  /* 1: a panning envelope that plays (on, 2 points or more; tracker playback) */
  int32_t vibrato_depth;     /* auto-vibrato depth as stored, 0..255; 0 none (tracker playback) */
  int32_t fadeout;           /* fade-out after key-off as stored, 0..65535 */
  char name[23];             /* the instrument's name, 0..22 bytes and a terminating 0 (see Names) */
} bw_instrument_info;

/* Fills *info for an instrument, 1..instruments (as cells number them).
 * BW_ERROR_ARGUMENT outside or for null. Any thread. */
bw_result bw_song_get_instrument(const bw_song* song, int32_t instrument, bw_instrument_info* info);

/* One sample of an instrument, as the player keeps it. */
typedef struct bw_sample_info {
  char name[23];          /* the sample's name, 0..22 bytes and a terminating 0 (see Names) */
  int32_t frames;         /* frames of sound, 0..2^31 - 1; those the file holds when it is cut short */
  int32_t loop;           /* 0 none, 1 forward, 2 ping-pong */
  int32_t loop_start;     /* first frame of the loop, 0..frames - 1; 0 without a loop */
  int32_t loop_length;    /* frames in the loop, 1..frames - loop_start; 0 without a loop */
  int32_t volume;         /* volume a note of it starts at, as stored, 0..255 (0..64 in a valid file) */
  int32_t pan;            /* pan a note of it starts at, 0 left .. 255 right */
  int32_t finetune;       /* finetune as stored, -128..127 (128ths of a semitone) */
  int32_t relative_note;  /* semitones added to the notes played with it, -128..127 */
} bw_sample_info;

/* Fills *info for a sample of an instrument: instrument 1..instruments, sample
 * 1..samples of that instrument (bw_instrument_info.samples). BW_ERROR_ARGUMENT
 * outside or for null. Any thread. */
bw_result bw_song_get_sample(const bw_song* song, int32_t instrument, int32_t sample, bw_sample_info* info);

/* ---- Players ---- */

/* Makes a player for song, at the start of the song, with a playback mode
 * (BW_PLAYBACK_COMPACT or BW_PLAYBACK_TRACKER) and an output rate in Hz
 * (BW_RATE_MIN..BW_RATE_MAX). At 44100 Hz the output is the reference one; at other
 * rates the ticks last what the tracker makes of that rate. The song must outlive the
 * player. BW_ERROR_ARGUMENT for a null pointer, an unknown mode or a rate out of range;
 * BW_ERROR_OUT_OF_MEMORY when the player cannot be allocated. Any thread. */
bw_result bw_player_new(const bw_song* song, int32_t playback, int32_t rate, bw_player** player);

/* Releases a player. Null is ignored. */
void bw_player_free(bw_player* player);

/* Renders count frames (2 x count 16-bit values, left first) into frames and returns
 * count (0 for a null player or buffer, or a count of 0 or less). The song loops for
 * ever: it goes on at its restart order after its last one. */
int32_t bw_render(bw_player* player, int16_t* frames, int32_t count);

/* The same, as 32-bit floats: the values bw_render would round and clip, divided by
 * 32768, and not clipped (a loud song can go beyond -1..1). */
int32_t bw_render_float(bw_player* player, float* frames, int32_t count);

/* Where a player is. The player mixes ahead in blocks of 20 ms, so order, pattern, row,
 * tick, speed, tempo and loops are those of the last tick mixed, which may lie up to 20 ms
 * ahead of the frames handed out; time_ms and frames count exactly the frames handed
 * out. */
typedef struct bw_position {
  int32_t order;       /* order position, 0..255 */
  int32_t pattern;     /* pattern number at that order, 0..255 */
  int32_t row;         /* row of that pattern, 0..255 */
  int32_t tick;        /* tick within the row, 0 = its first */
  int32_t speed;       /* ticks per row, 1..31 */
  int32_t tempo;       /* beats per minute, 1..255 */
  int32_t time_ms;     /* song time of the frames rendered so far, ms (stops at about 24 days) */
  int32_t loops;       /* times the song has come back to its restart order (or jumped back) */
  uint64_t frames;     /* frames rendered since the start (or the last bw_player_restart) */
} bw_position;

/* Fills *position. BW_ERROR_ARGUMENT when a pointer is null. */
bw_result bw_player_get_position(const bw_player* player, bw_position* position);

/* Starts the song again at an order position (0..length - 1), as if the player were
 * new, keeping its mode, rate and muted channels. BW_ERROR_ARGUMENT for a null player
 * or an order outside the song. */
bw_result bw_player_restart(bw_player* player, int32_t order);

/* The gains bw_player_set_gain takes, in dB. */
#define BW_GAIN_MIN_DB (-60.0)
#define BW_GAIN_MAX_DB 24.0

/* Sets the player's gain, in dB (BW_GAIN_MIN_DB..BW_GAIN_MAX_DB; 0, the default, is the
 * mode's own level), from the next frames mixed; bw_player_restart keeps it. Every
 * voice's gain is scaled by 10^(dB / 20), so at 0 dB nothing changes, to the bit. A
 * gain above 0 makes loud songs clip sooner. Set it before the first render: a change
 * while notes sound takes effect at once, without a ramp. BW_ERROR_ARGUMENT for a null
 * player, a gain outside the range or not a number, and in a program built with its
 * own fixed gain (the player, BRINDLEWICK_GAIN_DB). */
bw_result bw_player_set_gain(bw_player* player, double decibels);

/* Mutes (muted 1) or unmutes (muted 0) a channel, 0..31: its notes go on playing
 * silently, so it comes back in step. BW_ERROR_ARGUMENT outside 0..31 or for null. */
bw_result bw_player_mute(bw_player* player, int32_t channel, int32_t muted);

/* What a channel plays now, for pictures in step with the music. */
typedef struct bw_channel_state {
  int32_t note;         /* note last started, 1..96 (1 = lowest C); 0 none yet */
  int32_t instrument;   /* instrument of that note, 1..128; 0 none yet */
  int32_t volume;       /* volume heard, 0..64 (envelopes, fade-out and global volume included) */
  int32_t pan;          /* pan heard, 0 left .. 255 right */
  int32_t sounding;     /* 1 while its voice plays a sample */
  uint32_t notes;       /* notes it has started since the player began (wraps at 2^32) */
} bw_channel_state;

/* Fills *state for a channel, 0..channels - 1. BW_ERROR_ARGUMENT outside or for null. */
bw_result bw_player_get_channel(const bw_player* player, int32_t channel, bw_channel_state* state);

/* Plays the next tick without mixing it (the sound of the tick is lost) and returns
 * its length in frames; 0 for a null player. For tools that walk a song quickly (its
 * length, where it loops). Frames mixed but not yet handed out are dropped first, and
 * the song clock (time_ms) counts neither them nor skipped ticks. Rendering afterwards
 * goes on from the next tick. */
int32_t bw_player_skip_tick(bw_player* player);

/* A string for a result, such as "file is truncated" for BW_ERROR_TRUNCATED. */
const char* bw_result_text(bw_result result);

#ifdef __cplusplus
}
#endif

#endif /* BRINDLEWICK_H */
