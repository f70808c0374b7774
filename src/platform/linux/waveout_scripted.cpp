// The scripted wave-out device used by tests.
#include "platform/linux/scripted_wave_out.h"
#include "platform/linux/waveout.h"

ScriptedWaveOut scriptedWaveOut;

namespace {

// Appends one letter to the zero-ended call log in calls; the last byte is kept for the ending
// zero, so once the log is full, later calls are dropped without notice. For example, with "ow"
// logged, 'p' goes to index 2 and the zero to index 3.
void Record(char call) {
  for (int32_t i = 0; i < (int32_t)sizeof(scriptedWaveOut.calls) - 1; i++) {
    if (scriptedWaveOut.calls[i] == 0) {
      scriptedWaveOut.calls[i] = call;
      scriptedWaveOut.calls[i + 1] = 0;
      return;
    }
  }
}

MMRESULT Open(LayerWaveOut* device) {
  // The format is kept before the failure check, so a test can still see what a failed open asked
  // for.
  scriptedWaveOut.openedFormat = device->format;
  if (scriptedWaveOut.failOpen.load()) return MMSYSERR_NODRIVER;
  Record('o');
  return MMSYSERR_NOERROR;
}

void Rendered(LayerWaveOut* device) {
  scriptedWaveOut.renderedBytes = device->renderedFrames.load() * device->format.nBlockAlign;
  if (scriptedWaveOut.onRendered) scriptedWaveOut.onRendered();
}

void Start(LayerWaveOut* device) {
  Record('w');
  scriptedWaveOut.writtenHeader = *device->header;
  scriptedWaveOut.renderedBytes = device->renderedFrames.load() * device->format.nBlockAlign;
  if (scriptedWaveOut.onWrite) scriptedWaveOut.onWrite();
}

uint64_t Position(LayerWaveOut* device) {
  scriptedWaveOut.positionQueries.fetch_add(1);
  if (scriptedWaveOut.onPosition) scriptedWaveOut.onPosition();
  // Converts the test's byte position to whole frames, dropping any part block: 1000 bytes at
  // nBlockAlign 4 gives 250.
  return scriptedWaveOut.positionBytes.load() / device->format.nBlockAlign;
}

bool Stop(LayerWaveOut*) {
  Record('r');
  // With stopUnanswered set, the stop reports false, as if the device never answered.
  return !scriptedWaveOut.stopUnanswered.load();
}
void Close(LayerWaveOut*) { Record('c'); }
void HeaderPrepared(LayerWaveOut*, bool prepared) { Record(prepared ? 'p' : 'u'); }

}  // namespace

// Aggregate order: each function fills the WaveOutBackend field in the same position.
const WaveOutBackend scriptedBackend = {Open, Start, Position, Stop, Close, HeaderPrepared, Rendered};

bool ScriptedWaveOutSelected() { return scriptedWaveOut.enabled.load(); }

void ScriptedWaveOutClear() {
  scriptedWaveOut.enabled = false;
  scriptedWaveOut.failOpen = false;
  scriptedWaveOut.stopUnanswered = false;
  scriptedWaveOut.positionBytes = 0;
  scriptedWaveOut.positionQueries = 0;
  scriptedWaveOut.renderedBytes = 0;
  // A zero first byte empties the log, because Record writes at the first zero it finds.
  scriptedWaveOut.calls[0] = 0;
  scriptedWaveOut.openedFormat = WAVEFORMATEX();
  scriptedWaveOut.writtenHeader = WAVEHDR();
  scriptedWaveOut.onPosition = nullptr;
  scriptedWaveOut.onWrite = nullptr;
  scriptedWaveOut.onRendered = nullptr;
}
