# Build for WebAssembly with Debian's clang and wasm-ld (packages clang and lld): no
# Emscripten, no C library. The engine needs nothing from a system but memory, which the
# module takes from its own linear memory.
#   cmake -S . -B build-web --toolchain cmake/wasm32-clang.cmake
# or use the "web" preset of CMakePresets.json.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR wasm32)

set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_ASM_COMPILER clang)
set(CMAKE_C_COMPILER_TARGET wasm32-unknown-unknown)
set(CMAKE_CXX_COMPILER_TARGET wasm32-unknown-unknown)
set(CMAKE_ASM_COMPILER_TARGET wasm32-unknown-unknown)
# There is no C library to link a test program with: the compiler checks build a library.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
