// On Linux the C runtime starts the process: the layer takes the terminal and installs
// its signal handlers, then the program entry runs (and ends the process itself).
#include "platform/linux/layer.h"
#include "shell/program_main.h"

int main() {
  LayerStartProcess();
  ProgramMain();
}
