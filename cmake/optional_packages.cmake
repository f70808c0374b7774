# Finding what only the tests and the benchmarks need. Each search takes the switch that
# asked for the part (BRINDLEWICK_TESTS or BRINDLEWICK_BENCH): AUTO leaves the part out
# when the package is missing, ON stops the configure step naming the Debian packages.
# CMAKE_DISABLE_FIND_PACKAGE_<name> hides a package from either search, as it does from
# find_package, so that a machine without it can be tried on one that has it.

# optional_find_package(<name> <switch> <debian packages>): find_package, quietly; sets
# <name>_FOUND.
macro(optional_find_package name switch debian)
  if(${switch} STREQUAL "AUTO")
    find_package(${name} QUIET)
  elseif(CMAKE_DISABLE_FIND_PACKAGE_${name})
    message(FATAL_ERROR "${switch}=${${switch}} needs ${name} (${debian}), which is hidden by "
      "CMAKE_DISABLE_FIND_PACKAGE_${name}")
  else()
    find_package(${name} QUIET)
    if(NOT ${name}_FOUND)
      message(FATAL_ERROR "${switch}=${${switch}} needs ${name}, which is not installed: install ${debian} "
        "(scripts/deps.sh test installs everything), or configure with -D${switch}=AUTO to build what can be built")
    endif()
  endif()
endmacro()

# optional_pkg_module(<prefix> <module> <switch> <debian packages>): pkg_check_modules with
# an imported target PkgConfig::<prefix>; sets <prefix>_FOUND.
macro(optional_pkg_module prefix module switch debian)
  find_package(PkgConfig REQUIRED)
  set(${prefix}_FOUND FALSE)
  if(NOT CMAKE_DISABLE_FIND_PACKAGE_${module})
    pkg_check_modules(${prefix} QUIET IMPORTED_TARGET ${module})
  endif()
  if(${switch} STREQUAL "AUTO" OR ${prefix}_FOUND)
  elseif(CMAKE_DISABLE_FIND_PACKAGE_${module})
    message(FATAL_ERROR "${switch}=${${switch}} needs ${module} (${debian}), which is hidden by "
      "CMAKE_DISABLE_FIND_PACKAGE_${module}")
  else()
    message(FATAL_ERROR "${switch}=${${switch}} needs ${module}, which is not installed: install ${debian} "
      "(scripts/deps.sh test installs everything), or configure with -D${switch}=AUTO to build what can be built")
  endif()
endmacro()
