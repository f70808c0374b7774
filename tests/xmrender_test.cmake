# The offline renderer's end-to-end test: it runs the xmrender program built here.
brindlewick_test(xmrender_test xmrender_test.cpp xmrender_song_test.cpp)
target_compile_definitions(xmrender_test PRIVATE XMRENDER_PATH="$<TARGET_FILE:xmrender>"
  XMCHECK_PATH="$<TARGET_FILE:xmcheck>")
add_dependencies(xmrender_test xmrender xmcheck)

# The song checker's end-to-end test: it runs the xmcheck program built here.
brindlewick_test(xmcheck_test xmcheck_test.cpp)
target_compile_definitions(xmcheck_test PRIVATE XMCHECK_PATH="$<TARGET_FILE:xmcheck>")
add_dependencies(xmcheck_test xmcheck)

# The song generator's command line.
brindlewick_test(songgen_test songgen_test.cpp)
target_compile_definitions(songgen_test PRIVATE SONGGEN_PATH="$<TARGET_FILE:songgen>")
add_dependencies(songgen_test songgen)

# The song walk behind both tools' lengths.
brindlewick_test(song_walk_test song_walk_test.cpp)
target_link_libraries(song_walk_test PRIVATE songinfo)

# The player with an own song: configures a small build of this tree (no compiling: it
# builds only the checked song and the generated credits, with this build's xmcheck).
brindlewick_test(own_song_test own_song_test.cpp ${PROJECT_SOURCE_DIR}/src/shell/credits.cpp)
target_compile_definitions(own_song_test PRIVATE SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  HOST_TOOLS="$<TARGET_FILE_DIR:xmcheck>" CMAKE_COMMAND="${CMAKE_COMMAND}")
add_dependencies(own_song_test xmcheck songgen)

# The tools render with the library alone: no sound library, no mixer thread.
if(NOT CMAKE_READELF)
  find_program(CMAKE_READELF readelf REQUIRED)
endif()
foreach(tool xmrender xmcheck)
  add_test(NAME ${tool}_links_no_sound_or_threads COMMAND ${CMAKE_COMMAND} -DREADELF=${CMAKE_READELF}
    -DTOOL=$<TARGET_FILE:${tool}> -P ${CMAKE_CURRENT_SOURCE_DIR}/tool_libraries.cmake)
endforeach()
