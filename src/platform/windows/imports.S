/* The player's import table, written out here rather than taken from the import
   libraries: for each of the three DLLs one import descriptor and one address table,
   and for each function one hint/name entry. Against the libraries' table it leaves
   out the second copy of every address table (the lookup table: a descriptor without
   one has the loader read the names from the address table itself) and the libraries'
   padding. The code calls through the slots below, the addresses the libraries' import
   symbols (__imp__Name@argument-bytes) would name; a call missing here fails the link,
   as the player links no import library.

   import NAME, ARGUMENT_BYTES: one function of the DLL whose table is being written. */
        .macro import name, bytes
        .globl __imp__\name\()@\bytes
__imp__\name\()@\bytes:
        .rva  .Lname_\name
        .section .idata$6, "dw"
        .balign 2
.Lname_\name:
        .short 0                    /* no hint: the loader looks the name up */
        .asciz "\name"
        .section .idata$5, "dw"
        .endm

/* dll LABEL, FILE: a descriptor in .idata$2 naming FILE and the address table that
   follows in .idata$5 (ended by dll_end). */
        .macro dll label, file
        .section .idata$2, "dw"
        .long 0                     /* no lookup table: the names are read from the address table */
        .long 0                     /* not bound */
        .long 0                     /* no forwarder chain */
        .rva  .Lfile_\label
        .rva  .Ltable_\label
        .section .idata$7, "dw"
.Lfile_\label:
        .asciz "\file"
        .section .idata$5, "dw"
.Ltable_\label:
        .endm

        .macro dll_end
        .long 0
        .endm

        dll kernel32, "KERNEL32.dll"
        import CreateThread, 24
        import ExitProcess, 4
        import GetConsoleWindow, 0
        import GetStdHandle, 4
        import LocalAlloc, 8
        import LocalFree, 4
        import PeekConsoleInputA, 16
        import ReadConsoleInputA, 16
        import SetConsoleTitleA, 4
        import SetThreadPriority, 8
        import Sleep, 4
        import WriteConsoleA, 20
        dll_end

        dll user32, "USER32.dll"
        import GetAsyncKeyState, 4
        import GetForegroundWindow, 0
        dll_end

        dll winmm, "WINMM.dll"
        import waveOutClose, 4
        import waveOutGetPosition, 12
        import waveOutOpen, 24
        import waveOutPrepareHeader, 12
        import waveOutReset, 4
        import waveOutUnprepareHeader, 12
        import waveOutWrite, 12
        dll_end

/* The descriptor table ends with an empty descriptor. */
        .section .idata$3, "dw"
        .long 0, 0, 0, 0, 0
