# The 32-bit Windows build (see cmake/mingw-i686.cmake): flags for a small program
# and the player linked without any C runtime.

# Size: every function in its own section so that the linker drops what is not used;
# no unwind tables (nothing unwinds); no compiler banner in the data; no jump tables
# (smaller here than the compares they replace); whole-program optimisation.
# -fdata-sections is left out on purpose: this compiler then puts zero-filled data in
# initialised sections, which would store the 18 KB of voices in the file.
# -fno-tree-loop-distribute-patterns keeps loops as loops instead of calls of memset
# and memcpy, which the player does not have.
# -mstackrealign: Windows starts the process entry and the mixer thread with a stack
# aligned to 4 bytes only. With this flag every function that keeps 16-byte data on its
# stack (the mixer's SSE2 pairs) realigns its own frame, wherever it is called from.
# This compiler does so by default when SSE is on; the flag makes it explicit (the
# build is byte for byte the same).
add_compile_options(-ffunction-sections -fno-asynchronous-unwind-tables -fno-ident
  -fno-jump-tables -fno-tree-loop-distribute-patterns -mstackrealign)
set(CMAKE_INTERPROCEDURAL_OPTIMIZATION ON)
# The engine and the player need nothing from a runtime: no guards for function-local
# statics, no stack protector.
list(APPEND ENGINE_FLAGS -fno-threadsafe-statics -fno-stack-protector)
# The player's code, compiled for size beyond -Os (src/CMakeLists.txt applies these to the
# player's libraries and its link; the tools keep -Os). None touches floating-point
# semantics (no fast-math, contraction stays off): every value is the same IEEE operation
# as before, and the player renders the same bits.
#   -Oz                          smaller instruction choices than -Os
#   -malign-data=abi             arrays at the alignment their type needs, not at 32 bytes
#   -mpreferred-stack-boundary=2 no padding to keep 16-byte stack alignment across calls
#                                (Windows gives only 4 bytes anyway: the functions that
#                                need 16 realign their own frame, -mstackrealign above)
#   -mno-stack-arg-probe         no stack probes, so arguments are pushed rather than
#                                stored into a frame area reserved up front. Probes are
#                                needed only by frames of a page or more, which
#                                -Werror=frame-larger-than refuses: every frame stays
#                                below 4000 bytes and so touches the stack's guard page
#                                in order.
#   -fno-inline-functions-called-once   large functions stay whole instead of being
#                                merged into their callers' frames
#   -fno-tree-loop-optimize      loops as written (the player's mixing is a small
#                                fraction of a core)
#   -fno-thread-jumps -fno-tree-fre -fno-tree-slsr -fno-ipa-modref -fno-tree-forwprop
#   -fno-tree-dominator-opts     fewer duplicated paths and long-lived values
set(PLAYER_FLAGS -Oz -malign-data=abi -mpreferred-stack-boundary=2 -mno-stack-arg-probe
  -Werror=frame-larger-than=4000 -fno-inline-functions-called-once -fno-tree-loop-optimize
  -fno-thread-jumps -fno-tree-fre -fno-tree-slsr -fno-ipa-modref -fno-tree-forwprop -fno-tree-dominator-opts)
# The player mixes with the SSE2 kernels only (src/CMakeLists.txt); xmrender.exe keeps
# the wide ones.
set(PLAYER_SSE2_ONLY ON)

# windows_player(<target>): links a program that starts at ProgramMain, imports only
# the calls listed in src/platform/windows/imports.S (from kernel32, user32 and winmm:
# the import table is written there, no import library is linked), and takes from libgcc
# only the compiler's own helpers (64-bit division).
# CMake's default libraries for this platform (kernel32, user32, gdi32 and more) are left
# off every link: the player links none, a tool gets the compiler's own defaults and
# what its targets name.
set(CMAKE_C_STANDARD_LIBRARIES "")
set(CMAKE_CXX_STANDARD_LIBRARIES "")
function(windows_player target)
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src/platform/windows/imports.S)
  set_property(TARGET ${target} PROPERTY OWN_IMPORT_TABLE ON)
  target_link_options(${target} PRIVATE
    -nostdlib
    -Wl,--entry=_ProgramMain
    -Wl,--subsystem,console
    -Wl,--gc-sections
    -Wl,--disable-dynamicbase -Wl,--disable-reloc-section
    -Wl,--no-insert-timestamp
    -s)
  # One section for code and data, and one for the zero-filled data (cmake/mingw-player.ld),
  # at the usual 512-byte file and 4 KB section alignment (docs/windows.md says why no
  # smaller one). -N keeps the code section writable, as the data in it must be.
  set(script ${PROJECT_SOURCE_DIR}/cmake/mingw-player.ld)
  target_link_options(${target} PRIVATE -Wl,-T,${script} -Wl,-N)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${script})
  target_link_libraries(${target} PRIVATE gcc)
endfunction()

# windows_tool(<target>): a command-line tool with the C runtime, linked statically so
# that it runs without any DLL beside it.
function(windows_tool target)
  target_link_options(${target} PRIVATE -static -s)
endfunction()
