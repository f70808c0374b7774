// On Linux the C runtime starts the process; it hands over to the program entry.
#include "shell/program_main.h"

int main() { ProgramMain(); }
