# SPDX-License-Identifier: MIT
# A second build of the program, linked statically: static/vantrel in the
# build directory holds libdeflate, zlib, the C library and the C++ runtime,
# so it runs on any x86-64 Linux, even in an empty root. scripts/release puts
# it in the release tarball.
#
# It is the same main.cpp and the same vantrel_core archive as the dynamic
# binary, linked with -static against libz.a and libdeflate.a (Debian's
# zlib1g-dev and libdeflate-dev ship them). The program calls nothing that
# makes glibc's static link load a shared object at run time (no name-service
# lookups, no iconv, no locales). A fatal-error backtrace prints bare
# addresses, as a static binary has no dynamic symbol table: the binary keeps
# its symbol table, so `addr2line -fCe vantrel ADDRESS` names each function
# (the binary is not position-independent, so the addresses are the same in
# every run).

# Off by default: only the release build (scripts/release) needs it, and
# every other build would link the program twice.
option(VANTREL_STATIC "Also link the statically linked binary static/vantrel (needs libz.a, and libdeflate.a when libdeflate is used)" OFF)

set(VANTREL_STATIC_BINARY "")
if(VANTREL_STATIC AND (VANTREL_SANITIZE OR VANTREL_FUZZ))
  # The sanitizers' runtimes cannot be linked statically into an executable.
  message(STATUS "static/vantrel left out: the sanitizers need a dynamically linked program")
elseif(VANTREL_STATIC)
  find_library(VANTREL_ZLIB_ARCHIVE NAMES libz.a)
  set(vantrel_static_missing "")
  set(vantrel_static_archives "")
  if(VANTREL_LIBDEFLATE)
    find_library(VANTREL_LIBDEFLATE_ARCHIVE NAMES libdeflate.a HINTS ${LIBDEFLATE_LIBRARY_DIRS})
    if(VANTREL_LIBDEFLATE_ARCHIVE)
      list(APPEND vantrel_static_archives "${VANTREL_LIBDEFLATE_ARCHIVE}")
    else()
      list(APPEND vantrel_static_missing "libdeflate.a (libdeflate-dev)")
    endif()
  endif()
  if(VANTREL_ZLIB_ARCHIVE)
    list(APPEND vantrel_static_archives "${VANTREL_ZLIB_ARCHIVE}")
  else()
    list(APPEND vantrel_static_missing "libz.a (zlib1g-dev)")
  endif()

  if(vantrel_static_missing)
    list(JOIN vantrel_static_missing ", " vantrel_static_missing)
    message(STATUS "static/vantrel left out: ${vantrel_static_missing} not found")
  else()
    add_executable(vantrel_static src/main.cpp)
    # vantrel_core's own link interface names the shared zlib and libdeflate,
    # which a -static link refuses; the archive is linked by its file, with
    # the static libraries after it, and its usage requirements are copied.
    target_include_directories(vantrel_static PRIVATE
      $<TARGET_PROPERTY:vantrel_core,INTERFACE_INCLUDE_DIRECTORIES>)
    target_compile_definitions(vantrel_static PRIVATE
      $<TARGET_PROPERTY:vantrel_core,INTERFACE_COMPILE_DEFINITIONS>)
    add_dependencies(vantrel_static vantrel_core)
    target_link_libraries(vantrel_static PRIVATE $<TARGET_FILE:vantrel_core> ${vantrel_static_archives})
    target_link_options(vantrel_static PRIVATE -static)
    set_target_properties(vantrel_static PROPERTIES
      OUTPUT_NAME vantrel
      RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/static"
      LINK_DEPENDS "$<TARGET_FILE:vantrel_core>")
    set(VANTREL_STATIC_BINARY "${CMAKE_BINARY_DIR}/static/vantrel")
  endif()
endif()
