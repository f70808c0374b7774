/*
 * render_wav: renders an XM song to a WAV file (16-bit stereo PCM) with the brindlewick
 * library.
 *
 *     render_wav SONG.xm OUT.wav [SECONDS] [tracker|compact] [RATE]
 *
 * SECONDS: how much to render, 60 by default (the song loops, so any length works);
 * then the playback mode, tracker by default, and the rate in Hz, 44100 by default.
 * Exit status: 0 written, 1 the song or the output failed, 2 bad arguments.
 */
#include <brindlewick.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { CHUNK_FRAMES = 4096 };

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

static void put_le(unsigned char* at, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; i++) at[i] = (unsigned char)(value >> (8 * i));
}

/* The 44-byte header of a PCM WAV file: 16-bit stereo at rate, data_bytes of frames. */
static void wav_header(unsigned char header[44], uint32_t rate, uint32_t data_bytes) {
  memcpy(header, "RIFF", 4);
  put_le(header + 4, 36 + data_bytes, 4);
  memcpy(header + 8, "WAVEfmt ", 8);
  put_le(header + 16, 16, 4);       /* size of the format chunk */
  put_le(header + 20, 1, 2);        /* PCM */
  put_le(header + 22, 2, 2);        /* channels */
  put_le(header + 24, rate, 4);     /* frames per second */
  put_le(header + 28, rate * 4, 4); /* bytes per second */
  put_le(header + 32, 4, 2);        /* bytes per frame */
  put_le(header + 34, 16, 2);       /* bits per value */
  memcpy(header + 36, "data", 4);
  put_le(header + 40, data_bytes, 4);
}

static int usage(const char* why) {
  fprintf(stderr, "render_wav: %s\nusage: render_wav SONG.xm OUT.wav [SECONDS] [tracker|compact] [RATE]\n", why);
  return 2;
}

int main(int argc, char** argv) {
  if (argc < 3 || argc > 6) return usage("needs a song and an output file");
  double seconds = 60.0;
  int32_t playback = BW_PLAYBACK_TRACKER;
  long rate = 44100;
  char* end;
  if (argc > 3) {
    seconds = strtod(argv[3], &end);
    /* Six hours at most: the WAV size field holds 32 bits. */
    if (*end || end == argv[3] || !(seconds >= 0.0 && seconds <= 21600.0)) return usage("SECONDS: 0 to 21600");
  }
  if (argc > 4) {
    if (strcmp(argv[4], "tracker") == 0) playback = BW_PLAYBACK_TRACKER;
    else if (strcmp(argv[4], "compact") == 0) playback = BW_PLAYBACK_COMPACT;
    else return usage("the mode is tracker or compact");
  }
  if (argc > 5) {
    rate = strtol(argv[5], &end, 10);
    if (*end || end == argv[5] || rate < BW_RATE_MIN || rate > BW_RATE_MAX) return usage("RATE: 8000 to 192000");
  }

  size_t size;
  unsigned char* bytes = read_file(argv[1], &size);
  if (!bytes) {
    perror(argv[1]);
    return 1;
  }
  bw_song* song;
  const char* reason;
  bw_result result = bw_song_load(bytes, size, &song, &reason);
  free(bytes); /* the song keeps its own copy */
  if (result != BW_OK) {
    fprintf(stderr, "render_wav: %s: %s\n", argv[1], reason);
    return 1;
  }
  bw_player* player;
  result = bw_player_new(song, playback, (int32_t)rate, &player);
  if (result != BW_OK) {
    fprintf(stderr, "render_wav: %s\n", bw_result_text(result));
    bw_song_free(song);
    return 1;
  }

  FILE* out = fopen(argv[2], "wb");
  if (!out) {
    perror(argv[2]);
    bw_player_free(player);
    bw_song_free(song);
    return 1;
  }
  uint64_t total = (uint64_t)(seconds * (double)rate + 0.5);
  unsigned char header[44];
  wav_header(header, (uint32_t)rate, (uint32_t)(total * 4));
  int ok = fwrite(header, sizeof header, 1, out) == 1;
  static int16_t frames[2 * CHUNK_FRAMES];
  static unsigned char wav[4 * CHUNK_FRAMES];
  for (uint64_t done = 0; ok && done < total;) {
    int32_t count = total - done < CHUNK_FRAMES ? (int32_t)(total - done) : CHUNK_FRAMES;
    bw_render(player, frames, count);
    /* WAV data is little-endian whatever the machine's order. */
    for (int32_t i = 0; i < 2 * count; i++) put_le(wav + 2 * i, (uint16_t)frames[i], 2);
    ok = fwrite(wav, 4, (size_t)count, out) == (size_t)count;
    done += (uint64_t)count;
  }
  if (fclose(out) != 0) ok = 0;
  if (!ok) perror(argv[2]);
  bw_player_free(player);
  bw_song_free(song);
  return ok ? 0 : 1;
}
