// Placeholder until the XM loader lands.
#include "song/song.h"
Song* SongLoad(FileSource, SampleLoadCallback) { return nullptr; }
bool LoadXm(Song*, SongFile*) { return false; }
const char* SongLoadFailureReason() { return "not implemented"; }
