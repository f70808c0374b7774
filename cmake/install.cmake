# Installing (cmake --install): the engine as a library, with its header, a pkg-config
# file (brindlewick.pc) and a CMake package (find_package(brindlewick), target
# brindlewick::brindlewick); and the player, the program itself. The tools stay in the
# build tree.
#
# A project that adds this tree with add_subdirectory links brindlewick::brindlewick
# (the alias in the top-level CMakeLists.txt) and installs none of it unless it sets
# BRINDLEWICK_INSTALL.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

if(CMAKE_SOURCE_DIR STREQUAL PROJECT_SOURCE_DIR)
  set(install_default ON)
else()
  set(install_default OFF)
endif()
option(BRINDLEWICK_INSTALL "Install the library, its header and package files, and the player" ${install_default})

if(NOT BRINDLEWICK_INSTALL)
  return()
endif()

# The installed library, libbrindlewick.a: the engine's objects (those of the target engine,
# which the tools and tests link) made into one object whose only global names are the
# public calls (cmake/public_archive.cmake). The player program has the target name
# brindlewick; this one is exported as brindlewick::brindlewick.
add_library(public_engine STATIC $<TARGET_OBJECTS:engine>)
set_target_properties(public_engine PROPERTIES OUTPUT_NAME brindlewick EXPORT_NAME brindlewick
  ARCHIVE_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/library)
target_include_directories(public_engine INTERFACE $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>)
add_custom_command(TARGET public_engine POST_BUILD
  COMMAND ${CMAKE_COMMAND} -DARCHIVE=$<TARGET_FILE:public_engine>
    -DHEADER=${PROJECT_SOURCE_DIR}/include/brindlewick.h -DCOMPILER=${CMAKE_CXX_COMPILER}
    -DOBJCOPY=${CMAKE_OBJCOPY} -DNM=${CMAKE_NM} -DAR=${CMAKE_AR}
    -P ${CMAKE_CURRENT_LIST_DIR}/public_archive.cmake
  COMMENT "Keeping only the public calls global in libbrindlewick.a"
  VERBATIM)

# The package's version is the tools' (--version).
get_directory_property(package_version DIRECTORY ${PROJECT_SOURCE_DIR}/tools DEFINITION BRINDLEWICK_VERSION)
if(NOT package_version)
  message(FATAL_ERROR "cmake/install.cmake: tools/CMakeLists.txt no longer sets BRINDLEWICK_VERSION")
endif()
set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/brindlewick)

install(TARGETS public_engine EXPORT brindlewickTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/brindlewick.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  COMPONENT library)

install(EXPORT brindlewickTargets NAMESPACE brindlewick:: DESTINATION ${package_dir} COMPONENT library)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/brindlewickConfig.cmake.in
  ${PROJECT_BINARY_DIR}/brindlewickConfig.cmake INSTALL_DESTINATION ${package_dir} NO_SET_AND_CHECK_MACRO)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/brindlewickConfigVersion.cmake
  VERSION ${package_version} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/brindlewickConfig.cmake ${PROJECT_BINARY_DIR}/brindlewickConfigVersion.cmake
  DESTINATION ${package_dir} COMPONENT library)

# brindlewick.pc names the prefix, which is known only when installing (cmake --install
# --prefix DIR): it is written then, into the build tree, and installed from there. The
# directories below the prefix are given as ${prefix}/... unless they are absolute.
foreach(kind LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
    set(pc_${kind} "${CMAKE_INSTALL_${kind}}")
  else()
    set(pc_${kind} "\\\${prefix}/${CMAKE_INSTALL_${kind}}")
  endif()
endforeach()
set(pc_file ${PROJECT_BINARY_DIR}/pkgconfig/brindlewick.pc)
install(CODE "
  set(pc_prefix \"\${CMAKE_INSTALL_PREFIX}\")
  set(pc_libdir \"${pc_LIBDIR}\")
  set(pc_includedir \"${pc_INCLUDEDIR}\")
  set(pc_version \"${package_version}\")
  configure_file(\"${CMAKE_CURRENT_LIST_DIR}/brindlewick.pc.in\" \"${pc_file}\" @ONLY)
" COMPONENT library)
install(FILES ${pc_file} DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT library)

# The player: the program users run, with its song built in.
install(TARGETS brindlewick RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT player)
