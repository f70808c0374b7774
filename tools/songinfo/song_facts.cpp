/*
 * Reads a song's title and tracker name into printable text and prints the tools' report lines:
 * the facts list, the instrument and sample names, and what compact playback leaves out.
 * ReadSongNames fills SongNames before PrintSongFacts prints them with the song info, census and
 * walk results. PrintSongNames asks the library for each instrument and its samples.
 * PrintCompactIgnored either prints or only counts. Every name printed goes through PrintableName,
 * which bounds its length, replaces bytes outside printable ASCII and trims trailing spaces.
 */
#include "songinfo/song_facts.h"

#include <string.h>

const char kTrackerAdvice[] =
    "build the player with tracker playback (-DBRINDLEWICK_PLAYBACK=tracker) to hear them as the tracker plays "
    "them";

namespace {

// Up to `size` bytes (20 unless said), to the first zero, made printable, trailing
// spaces dropped, into text (size + 1 bytes).
void PrintableName(const uint8_t* stored, char* text, int32_t size = 20) {
  // One past the last byte copied, so the terminator lands right after the name; stored "Song  "
  // then a zero gives 6, trimmed below to 4.
  int32_t length = 0;
  // Stops at a zero byte or after size bytes, so a name that fills every byte without a zero is
  // still bounded; text must hold size + 1 bytes.
  for (int32_t i = 0; i < size && stored[i]; i++) {
    uint8_t c = stored[i];
    // Control bytes, 0x7F and every byte above it become '?'.
    text[i] = c >= 0x20 && c < 0x7F ? (char)c : '?';
    length = i + 1;
  }
  while (length > 0 && text[length - 1] == ' ') length--;
  // An empty or all-space name ends up as "" here.
  text[length] = '\0';
}

}  // namespace

void ReadSongNames(const bw_song_info* info, const uint8_t* bytes, size_t size, SongNames* names) {
  PrintableName((const uint8_t*)info->title, names->title);
  // Cleared first, so a file too short for the tracker name leaves it empty.
  names->trackerName[0] = '\0';
  // 58 is 38 + 20, so all 20 bytes PrintableName may read lie inside the file.
  if (size >= 58) PrintableName(bytes + 38, names->trackerName);
}

const char* PlaybackRules(int32_t playback) {
  // Any value other than BW_PLAYBACK_TRACKER, an unknown one included, is labelled compact.
  return playback == BW_PLAYBACK_TRACKER ? "tracker rules" : "compact rules";
}

namespace {

// Whether an instrument or any of its samples has a name.
bool HasNames(const bw_song* song, int32_t number) {
  bw_instrument_info instrument;
  // An instrument the library cannot give counts as unnamed.
  if (bw_song_get_instrument(song, number, &instrument) != BW_OK) return false;
  bool named = instrument.name[0] != '\0';
  // Samples are numbered from 1; the loop stops at the first named one.
  for (int32_t sample = 1; sample <= instrument.samples && !named; sample++) {
    bw_sample_info info;
    named = bw_song_get_sample(song, number, sample, &info) == BW_OK && info.name[0] != '\0';
  }
  return named;
}

}  // namespace

void PrintSongNames(FILE* out, const bw_song* song) {
  bw_song_info info;
  if (bw_song_get_info(song, &info) != BW_OK) return;
  // Scanning down from the highest instrument finds the last one with a name of its own or of a
  // sample; unnamed instruments below it still get their number lines.
  int32_t last = info.instruments;
  while (last > 0 && !HasNames(song, last)) last--;
  // Also reached when the song reports no instruments.
  if (last == 0) {
    fprintf(out, "names:        none\n");
    return;
  }
  fprintf(out, "names:        instruments 1 to %d, with their samples' names (instrument.sample)\n", last);
  // 22 name bytes and the terminator.
  char text[23];
  for (int32_t number = 1; number <= last; number++) {
    bw_instrument_info instrument;
    if (bw_song_get_instrument(song, number, &instrument) != BW_OK) continue;
    PrintableName((const uint8_t*)instrument.name, text, 22);
    // An unnamed instrument prints just its number, with no trailing spaces.
    fprintf(out, "%5d%s%s\n", number, text[0] ? "    " : "", text);
    for (int32_t sample = 1; sample <= instrument.samples; sample++) {
      bw_sample_info facts;
      // Unreadable or unnamed samples get no line at all.
      if (bw_song_get_sample(song, number, sample, &facts) != BW_OK || facts.name[0] == '\0') continue;
      PrintableName((const uint8_t*)facts.name, text, 22);
      // Instrument 3, sample 1 prints "    3.1  " and then the name.
      fprintf(out, "%5d.%-2d %s\n", number, sample, text);
    }
  }
}

// Exact, case-sensitive match; on false *playback keeps its value.
bool ParsePlayback(const char* name, int32_t* playback) {
  if (strcmp(name, "compact") == 0) {
    *playback = BW_PLAYBACK_COMPACT;
  } else if (strcmp(name, "tracker") == 0) {
    *playback = BW_PLAYBACK_TRACKER;
  } else {
    return false;
  }
  return true;
}

void PrintSongFacts(FILE* out, const bw_song_info* info, const SongNames* names, const SongCensus* census,
                    const SongWalk* walk) {
  fprintf(out, "title:        %s\n", names->title[0] ? names->title : "(none)");
  fprintf(out, "tracker:      %s\n", names->trackerName[0] ? names->trackerName : "(none)");
  fprintf(out, "channels:     %d\n", info->channels);
  fprintf(out, "patterns:     %d (orders: %d, restart at %d)\n", info->patterns, info->length, info->restart);
  fprintf(out, "instruments:  %d\n", info->instruments);
  fprintf(out, "frequencies:  %s\n", census->amigaFrequencies ? "Amiga (period table)" : "linear");
  fprintf(out, "speed, tempo: %d, %d BPM\n", info->speed, info->tempo);
  char length[32];
  // When the song does not end, onceFrames holds the cap, so the line reads "does not end within"
  // the cap.
  FormatLength(walk->onceFrames, walk->rate, length, sizeof length);
  fprintf(out, "length:       %s%s (%s)\n", walk->ends ? "" : "does not end within ", length,
          PlaybackRules(walk->playback));
  // One space short of the other labels' width: each code, and " none", brings its own leading
  // space.
  fprintf(out, "commands:    ");
  bool any = false;
  for (int32_t kind = 0; kind < KIND_COUNT; kind++) {
    if (census->commands[kind].count == 0) continue;
    // Key off at a later tick is still Kxx.
    if (kind == KIND_KEY_OFF_LATER && census->commands[0x14].count > 0) continue;
    fprintf(out, " %s", commandKinds[kind].code);
    any = true;
  }
  // With no command used the line ends " none".
  fprintf(out, "%s\n", any ? "" : " none");
}

int32_t PrintCompactIgnored(FILE* out, const char* prefix, const SongCensus* census) {
  int32_t lines = 0;
  for (int32_t kind = 0; kind < KIND_COUNT; kind++) {
    const CommandUse& use = census->commands[kind];
    // Skips kinds that are unused or that compact playback plays.
    if (use.count == 0 || commandKinds[kind].compactPlays) continue;
    // Channels are stored from 0 and printed from 1.
    if (out) fprintf(out, "%s%s: %d time%s, first at order %d, row %d, channel %d\n", prefix, commandKinds[kind].name,
            use.count, use.count == 1 ? "" : "s", use.order, use.row, use.channel + 1);
    // Counted whether or not printed, so a null out gives the same count.
    lines++;
  }
  // The two instrument features come after the commands, each with how many instruments use it and
  // the first of them.
  const struct {
    const FeatureUse* use;
    const char* name;
  } features[2] = {{&census->panningEnvelope, "panning envelope"}, {&census->autoVibrato, "auto-vibrato"}};
  for (const auto& feature : features) {
    if (feature.use->count == 0) continue;
    if (out) fprintf(out, "%sinstrument %s: %d instrument%s, first instrument %d\n", prefix, feature.name,
            feature.use->count, feature.use->count == 1 ? "" : "s", feature.use->first);
    lines++;
  }
  return lines;
}
