# The engine's sources (ENGINE_SOURCES, full paths) for the processor being built for:
# x86 builds take the SSE2 helpers and kernels and the wide kernels with their processor
# check; a WebAssembly build takes the plain C++ counterparts, with the same results.
# The memory the engine asks for comes from the real LocalAlloc on Windows, from a few
# lines over the C heap on Linux, and from the module's own allocator in WebAssembly.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^wasm")
  set(ENGINE_ISA portable)
else()
  set(ENGINE_ISA sse2)
endif()
set(ENGINE_SOURCES
  base/bytes.cpp
  base/fmath.cpp
  base/fmath_${ENGINE_ISA}.cpp
  song/song_free.cpp
  song/xm_loader.cpp
  song/sample_deltas_${ENGINE_ISA}.cpp
  sequencer/tick_driver.cpp
  sequencer/voice_update.cpp
  sequencer/row.cpp
  sequencer/envelope.cpp
  sequencer/volume_column.cpp
  sequencer/tick_effects.cpp
  sequencer/modulators.cpp
  sequencer/tracker_envelope.cpp
  sequencer/tracker_instrument.cpp
  sequencer/tracker_tick.cpp
  sequencer/tracker_pitch.cpp
  sequencer/tracker_row.cpp
  sequencer/tracker_row_effects.cpp
  sequencer/effects_flow.cpp
  sequencer/effects_retrigger.cpp
  mixer/mix_voices.cpp
  mixer/mix_kernels_${ENGINE_ISA}.cpp
  engine/block_ops_${ENGINE_ISA}.cpp
  engine/render.cpp
  engine/player.cpp
  engine/api.cpp)
if(ENGINE_ISA STREQUAL sse2)
  list(APPEND ENGINE_SOURCES base/cpu_features.cpp mixer/mix_kernels_avx2.cpp mixer/mix_kernels_avx512.cpp)
endif()
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^wasm")
  list(APPEND ENGINE_SOURCES platform/wasm/memory.cpp)
elseif(NOT WIN32)
  list(APPEND ENGINE_SOURCES platform/linux/memory.cpp)
endif()
list(TRANSFORM ENGINE_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
