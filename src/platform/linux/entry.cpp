// On Linux the C runtime starts the process: the layer takes the terminal and installs
// its signal handlers, begins opening the sound device, then the program entry runs
// (and ends the process itself).
#include "platform/linux/layer.h"
#include "shell/program_main.h"

int main() {
  LayerStartProcess();
  // The format the program plays in (44100 Hz, 16-bit stereo): the device is opened for
  // it while the song loads and the first seconds are mixed.
  WAVEFORMATEX format = {WAVE_FORMAT_PCM, 2, 44100, 44100 * 4, 4, 16, 0};
  LayerPrepareWaveOut(&format);
  ProgramMain();
}
