# Turns the archive of the engine's objects into the installed library, whose only global
# definitions are the public calls: the functions include/brindlewick.h declares. The
# engine's own functions and data (SongLoad, emptySample, Exp2...) would otherwise clash
# with a program's names of the same spelling, or be replaced by them. The objects are
# linked into one (a relocatable link, which binds the engine's calls among themselves),
# every other global symbol of it is made local, and the archive holds that one object.
# The calls the engine makes to the C library (calloc, free, memset) stay undefined.
#
#   cmake -DARCHIVE=<libbrindlewick.a> -DHEADER=<brindlewick.h> -DCOMPILER=<c++> -DOBJCOPY=<objcopy>
#         -DNM=<nm> -DAR=<ar> -P public_archive.cmake
#
# Run after the archive is written (POST_BUILD). On failure the archive is removed, so
# that the next build writes it again rather than installing the unfinished one.
cmake_minimum_required(VERSION 3.20)
foreach(variable ARCHIVE HEADER COMPILER OBJCOPY NM AR)
  if(NOT ${variable})
    message(FATAL_ERROR "public_archive.cmake needs -D${variable}=...")
  endif()
endforeach()

get_filename_component(work_dir ${ARCHIVE} DIRECTORY)
set(engine_archive ${work_dir}/brindlewick-engine.a)
set(linked ${work_dir}/brindlewick.o)
set(keep_list ${work_dir}/brindlewick-public.txt)
file(RENAME ${ARCHIVE} ${engine_archive})

# run(<what> command...): runs a command; its output in <output>.
function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE error)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${what} failed (${result}): ${ARGN}\n${error}")
  endif()
  set(output "${output}" PARENT_SCOPE)
endfunction()

# The public calls: the functions the header declares, one declaration per line that
# starts with its return type.
file(STRINGS ${HEADER} declarations REGEX "^[a-z].*[ *]bw_[a-z0-9_]+\\(")
set(public "")
foreach(declaration ${declarations})
  string(REGEX MATCH "bw_[a-z0-9_]+\\(" name "${declaration}")
  string(REPLACE "(" "" name "${name}")
  list(APPEND public ${name})
endforeach()
list(LENGTH public count)
if(count EQUAL 0)
  message(FATAL_ERROR "no function declarations found in ${HEADER}")
endif()
list(JOIN public "\n" text)
file(WRITE ${keep_list} "${text}\n")

run("the relocatable link" ${COMPILER} -r -nostdlib -o ${linked}
  -Wl,--whole-archive ${engine_archive} -Wl,--no-whole-archive)
run("localizing the engine's own symbols" ${OBJCOPY} --keep-global-symbols=${keep_list} ${linked})

# What is left global and defined must be the public calls, every one of them.
run("listing the symbols" ${NM} -g --defined-only ${linked})
string(REGEX MATCHALL "[^\n]+" lines "${output}")
set(defined "")
foreach(line ${lines})
  string(REGEX REPLACE ".* " "" name "${line}")
  if(NOT name IN_LIST public)
    message(FATAL_ERROR "${ARCHIVE}: ${name} is still global (${line})")
  endif()
  list(APPEND defined ${name})
endforeach()
foreach(name ${public})
  if(NOT name IN_LIST defined)
    message(FATAL_ERROR "${HEADER} declares ${name}, which the engine does not define")
  endif()
endforeach()

run("archiving" ${AR} rcs ${ARCHIVE} ${linked})
file(REMOVE ${engine_archive} ${linked} ${keep_list})
