/*
 * play_position: plays an XM song with the brindlewick library and shows where it is.
 *
 *     play_position SONG.xm [--seconds N] [--playback tracker|compact] | aplay -f cd
 *
 * The library opens no audio device: the sound goes to standard output as raw PCM,
 * 44100 Hz, 16-bit signed little-endian, stereo (aplay's "cd" format). Standard error
 * gets one line per row played: the song time, order, pattern and row, then each
 * channel: the note it started on that row, "..." while an older note still sounds,
 * blanks when silent. Without --seconds the song plays (and loops) until the reader
 * stops; writes to a pipe wait for the reader, so the lines run ahead of what is heard
 * by the buffers between (the pipe's and the player's, a fraction of a second).
 * Exit status: 0 done, 1 the song or the output failed, 2 bad arguments.
 */
#include <brindlewick.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#if defined(__unix__) || defined(__APPLE__)
#include <unistd.h>
#endif

enum {
  RATE = 44100,
  STEP_FRAMES = 256, /* frames rendered between looks at the position (5.8 ms) */
  MAX_CHANNELS = 32
};

typedef struct options {
  const char* song;    /* path of the XM file */
  double seconds;      /* how long to play, s; negative: without end */
  int32_t playback;    /* BW_PLAYBACK_TRACKER or BW_PLAYBACK_COMPACT */
} options;

static int usage(const char* why) {
  fprintf(stderr, "play_position: %s\nusage: play_position SONG.xm [--seconds N] [--playback tracker|compact]"
          " | aplay -f cd\n", why);
  return 2;
}

/* Fills *opt from the command line; 0 when it is wrong. */
static int parse(int argc, char** argv, options* opt) {
  opt->song = NULL;
  opt->seconds = -1.0;
  opt->playback = BW_PLAYBACK_TRACKER;
  for (int i = 1; i < argc; i++) {
    const char* value = i + 1 < argc ? argv[i + 1] : NULL;
    if (strcmp(argv[i], "--seconds") == 0 && value) {
      char* end;
      opt->seconds = strtod(value, &end);
      if (*end || end == value || !(opt->seconds >= 0.0 && opt->seconds <= 1e9)) return 0;
      i++;
    } else if (strcmp(argv[i], "--playback") == 0 && value) {
      if (strcmp(value, "tracker") == 0) opt->playback = BW_PLAYBACK_TRACKER;
      else if (strcmp(value, "compact") == 0) opt->playback = BW_PLAYBACK_COMPACT;
      else return 0;
      i++;
    } else if (argv[i][0] == '-' || opt->song) {
      return 0;
    } else {
      opt->song = argv[i];
    }
  }
  return opt->song != NULL;
}

/* Reads a whole file into memory; null (errno set) when it cannot. */
static unsigned char* read_file(const char* path, size_t* size) {
  FILE* file = fopen(path, "rb");
  if (!file) return NULL;
  size_t capacity = 1 << 16, used = 0;
  unsigned char* data = malloc(capacity);
  while (data) {
    used += fread(data + used, 1, capacity - used, file);
    if (used < capacity) break;
    unsigned char* larger = realloc(data, capacity * 2);
    if (!larger) free(data);
    data = larger;
    capacity *= 2;
  }
  if (data && ferror(file)) {
    free(data);
    data = NULL;
  }
  fclose(file);
  *size = used;
  return data;
}

/* A note's name, "C-4" or "F#2", from 1..96 (1 = the lowest C). */
static void note_name(int32_t note, char name[4]) {
  static const char letters[] = "C-C#D-D#E-F-F#G-G#A-A#B-";
  int32_t key = (note - 1) % 12;
  name[0] = letters[2 * key];
  name[1] = letters[2 * key + 1];
  name[2] = (char)('0' + (note - 1) / 12);
  name[3] = '\0';
}

/* One line for the row the player is at; notes_seen holds each channel's note count at
 * the line before, to tell a note started since from one still sounding. */
static void show_row(const bw_player* player, int32_t channels, uint32_t notes_seen[MAX_CHANNELS]) {
  bw_position at;
  bw_player_get_position(player, &at);
  int32_t ms = at.time_ms;
  fprintf(stderr, "%3d:%02d.%02d  order %3d  pattern %3d  row %3d |", ms / 60000, ms / 1000 % 60, ms / 10 % 100,
          at.order, at.pattern, at.row);
  for (int32_t c = 0; c < channels; c++) {
    bw_channel_state state;
    bw_player_get_channel(player, c, &state);
    char cell[4] = "   ";
    if (state.notes != notes_seen[c] && state.note > 0) note_name(state.note, cell);
    else if (state.sounding) strcpy(cell, "...");
    notes_seen[c] = state.notes;
    fprintf(stderr, " %s", cell);
  }
  fputc('\n', stderr);
}

/* Renders and writes frames until `total` (or for ever when total is UINT64_MAX), with a
 * line at every new row; 0 when standard output fails. */
static int play(bw_player* player, int32_t channels, uint64_t total) {
  static int16_t frames[2 * STEP_FRAMES];
  static unsigned char pcm[4 * STEP_FRAMES];
  uint32_t notes_seen[MAX_CHANNELS] = {0};
  int32_t last_order = -1, last_row = -1;
  for (uint64_t done = 0; done < total;) {
    int32_t count = total - done < STEP_FRAMES ? (int32_t)(total - done) : STEP_FRAMES;
    bw_render(player, frames, count);
    for (int32_t i = 0; i < 2 * count; i++) {
      pcm[2 * i] = (unsigned char)((uint16_t)frames[i] & 0xFF);
      pcm[2 * i + 1] = (unsigned char)((uint16_t)frames[i] >> 8);
    }
    if (fwrite(pcm, 4, (size_t)count, stdout) != (size_t)count) return 0;
    done += (uint64_t)count;
    bw_position at;
    bw_player_get_position(player, &at);
    if (at.order != last_order || at.row != last_row) {
      show_row(player, channels, notes_seen);
      last_order = at.order;
      last_row = at.row;
    }
  }
  return fflush(stdout) == 0;
}

int main(int argc, char** argv) {
  options opt;
  if (!parse(argc, argv, &opt)) return usage("needs a song; --seconds takes a number, --playback tracker or compact");
#if defined(__unix__) || defined(__APPLE__)
  if (isatty(STDOUT_FILENO)) return usage("the sound goes to standard output: pipe it to a player (| aplay -f cd)");
#endif
  size_t size;
  unsigned char* bytes = read_file(opt.song, &size);
  if (!bytes) {
    perror(opt.song);
    return 1;
  }
  bw_song* song;
  const char* reason;
  bw_result result = bw_song_load(bytes, size, &song, &reason);
  free(bytes);
  if (result != BW_OK) {
    fprintf(stderr, "play_position: %s: %s\n", opt.song, reason);
    return 1;
  }
  bw_song_info info;
  bw_song_get_info(song, &info);
  bw_player* player;
  result = bw_player_new(song, opt.playback, RATE, &player);
  if (result != BW_OK) {
    fprintf(stderr, "play_position: %s\n", bw_result_text(result));
    bw_song_free(song);
    return 1;
  }
  fprintf(stderr, "play_position: \"%s\", %d channels, %d orders, %s playback; PCM to standard output: "
          "%d Hz, 16-bit signed little-endian, stereo\n", info.title, info.channels, info.length,
          opt.playback == BW_PLAYBACK_TRACKER ? "tracker" : "compact", RATE);
  uint64_t total = opt.seconds < 0 ? UINT64_MAX : (uint64_t)(opt.seconds * RATE + 0.5);
  int ok = play(player, info.channels, total);
  if (!ok) perror("play_position: standard output");
  bw_player_free(player);
  bw_song_free(song);
  return ok ? 0 : 1;
}
