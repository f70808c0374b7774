// The process entry point; never returns.
#pragma once
extern "C" [[noreturn]] void ProgramMain();
