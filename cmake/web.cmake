# The web build (the web preset, cmake/wasm32-clang.cmake): the engine and the public
# calls as one WebAssembly module, and the page that plays it, in build-web/web:
#   index.html style.css app.js worklet.js engine.js   the page (copied from web/)
#   brindlewick.wasm                                   the module
#   song.xm credits.txt                                the built-in song and its credits box
# The built-in song is made by songgen, which runs on the build machine: it is built there
# first (in build-web/host), unless BRINDLEWICK_HOST_TOOLS names a folder that has it.

include(${PROJECT_SOURCE_DIR}/src/engine_sources.cmake)
set(WEB_DIR ${CMAKE_BINARY_DIR}/web)

# Every call the header declares, and the page's memory calls, are the module's exports.
file(READ ${PROJECT_SOURCE_DIR}/include/brindlewick.h header)
string(REGEX MATCHALL "\n[a-z_0-9* ]+ \\**(bw_[a-z_0-9]+)\\(" declarations "${header}")
set(WEB_EXPORTS bw_web_alloc bw_web_free)
foreach(declaration ${declarations})
  string(REGEX REPLACE ".*(bw_[a-z_0-9]+)\\($" "\\1" name "${declaration}")
  list(APPEND WEB_EXPORTS ${name})
endforeach()
list(REMOVE_DUPLICATES WEB_EXPORTS)
list(TRANSFORM WEB_EXPORTS PREPEND "-Wl,--export=" OUTPUT_VARIABLE export_options)

add_executable(web_module ${ENGINE_SOURCES} ${PROJECT_SOURCE_DIR}/src/platform/wasm/web_calls.cpp)
set_target_properties(web_module PROPERTIES OUTPUT_NAME brindlewick SUFFIX .wasm RUNTIME_OUTPUT_DIRECTORY ${WEB_DIR})
target_include_directories(web_module PRIVATE ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/src)
# No C++ library: the few standard headers the engine includes come from our own layer.
target_include_directories(web_module SYSTEM PRIVATE ${PROJECT_SOURCE_DIR}/src/platform/wasm/include)
# Bulk memory (all current browsers) turns block copies and fills into single instructions
# instead of calls into a C library; no errno, so the square root is one instruction.
target_compile_options(web_module PRIVATE ${ENGINE_FLAGS} -ffreestanding -fno-math-errno -mbulk-memory
  -fvisibility=hidden)
target_link_options(web_module PRIVATE -nostdlib -mbulk-memory -Wl,--no-entry -Wl,--strip-all
  -Wl,-z,stack-size=262144 ${export_options})

# The built-in song, from songgen on the build machine.
set(BRINDLEWICK_HOST_TOOLS "" CACHE PATH "Folder with songgen built for the build machine (built here when empty)")
if(BRINDLEWICK_HOST_TOOLS)
  set(SONGGEN_COMMAND ${BRINDLEWICK_HOST_TOOLS}/songgen)
  add_custom_target(host_tools)
else()
  include(ExternalProject)
  set(SONGGEN_COMMAND ${CMAKE_BINARY_DIR}/host/tools/songgen)
  ExternalProject_Add(host_tools
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${CMAKE_BINARY_DIR}/host
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DBRINDLEWICK_TESTS=OFF -DBRINDLEWICK_BENCH=OFF
    BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target songgen
    BUILD_BYPRODUCTS ${SONGGEN_COMMAND}
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON)
endif()
add_custom_command(OUTPUT ${WEB_DIR}/song.xm
  COMMAND ${SONGGEN_COMMAND} ${WEB_DIR}/song.xm
  DEPENDS host_tools ${SONGGEN_COMMAND}
  COMMENT "Generating the built-in song for the page")
add_custom_command(OUTPUT ${WEB_DIR}/credits.txt
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR}/src/shell/credits.cpp -DOUTPUT=${WEB_DIR}/credits.txt
    -P ${PROJECT_SOURCE_DIR}/web/credits_text.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/src/shell/credits.cpp ${PROJECT_SOURCE_DIR}/web/credits_text.cmake
    ${PROJECT_SOURCE_DIR}/src/shell/cp437.cmake
  COMMENT "Writing the credits box for the page")

# The page's own files, copied as they are.
set(PAGE_FILES index.html style.css app.js worklet.js engine.js)
set(page_outputs "")
foreach(file ${PAGE_FILES})
  add_custom_command(OUTPUT ${WEB_DIR}/${file}
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/web/${file} ${WEB_DIR}/${file}
    DEPENDS ${PROJECT_SOURCE_DIR}/web/${file})
  list(APPEND page_outputs ${WEB_DIR}/${file})
endforeach()
add_custom_target(web_page ALL DEPENDS ${page_outputs} ${WEB_DIR}/song.xm ${WEB_DIR}/credits.txt web_module)
