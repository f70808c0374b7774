# Checks that a tool links no audio device and starts no thread: none of its shared
# libraries is ALSA (or another sound library) or libpthread, and it calls neither the
# ALSA functions nor pthread_create. The tools render from the library alone. A program
# linked statically has no shared libraries: its own symbol table must then hold neither.
#   cmake -DREADELF=<readelf> -DTOOL=<program> -P tool_libraries.cmake
foreach(variable READELF TOOL)
  if(NOT ${variable})
    message(FATAL_ERROR "tool_libraries.cmake needs -D${variable}=...")
  endif()
endforeach()

execute_process(COMMAND ${READELF} -d -W ${TOOL} OUTPUT_VARIABLE dynamic RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${READELF} -d ${TOOL} failed (${result})")
endif()
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]+\\]" needed "${dynamic}")
foreach(entry ${needed})
  string(REGEX REPLACE ".*\\[([^]]+)\\]" "\\1" library "${entry}")
  message(STATUS "${TOOL} needs ${library}")
  if(library MATCHES "^lib(asound|pulse|pulse-simple|jack|portaudio|pthread)\\.")
    message(FATAL_ERROR "${TOOL} links ${library}")
  endif()
endforeach()

if(needed)
  # Shared libraries: what the program calls from them are its undefined dynamic symbols.
  set(table --dyn-syms)
  set(pattern "UND (snd_[A-Za-z0-9_]+|pthread_create)")
else()
  # Linked statically: whatever it calls is in its own symbol table.
  set(table --syms)
  set(pattern " (snd_[A-Za-z0-9_]+|pthread_create)\n")
endif()
execute_process(COMMAND ${READELF} ${table} -W ${TOOL} OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${READELF} ${table} ${TOOL} failed (${result})")
endif()
if(NOT needed AND NOT symbols MATCHES " main\n")
  message(FATAL_ERROR "${TOOL}: neither shared libraries nor a symbol table to look in")
endif()
string(REGEX MATCHALL "${pattern}" calls "${symbols}")
if(calls)
  list(REMOVE_DUPLICATES calls)
  string(REGEX REPLACE "(UND )|\n" "" calls "${calls}")
  message(FATAL_ERROR "${TOOL} calls ${calls}")
endif()
