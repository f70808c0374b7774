# Cross build for 32-bit Windows with Debian's mingw-w64 i686 toolchain
# (packages g++-mingw-w64-i686 and binutils-mingw-w64-i686).
#   cmake -S . -B build-windows --toolchain cmake/mingw-i686.cmake
# or use the "windows" preset of CMakePresets.json.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(BRINDLEWICK_MINGW_PREFIX i686-w64-mingw32 CACHE STRING "Target triplet of the mingw-w64 toolchain")
set(CMAKE_C_COMPILER ${BRINDLEWICK_MINGW_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${BRINDLEWICK_MINGW_PREFIX}-g++)
set(CMAKE_ASM_COMPILER ${BRINDLEWICK_MINGW_PREFIX}-gcc)
set(CMAKE_RC_COMPILER ${BRINDLEWICK_MINGW_PREFIX}-windres)

# Headers and import libraries come from the toolchain's own sysroot; programs
# (like the song generator) are looked up on the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${BRINDLEWICK_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
