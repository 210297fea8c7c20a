# SPDX-License-Identifier: MIT
# The last lines of the configure step: what this build will be, so that a
# slower variant never goes unnoticed.

if(VANTREL_LIBDEFLATE)
  set(vantrel_inflate "libdeflate ${LIBDEFLATE_VERSION} (full speed)")
else()
  set(vantrel_inflate "zlib alone: PNG frames decode more slowly (install libdeflate-dev and reconfigure)")
endif()

# The hot loops have builds for newer x86-64 levels on x86-64, picked at run
# time (src/base/cpu.hpp); elsewhere only their portable build exists.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(vantrel_clones "portable, x86-64-v2 and x86-64-v3, picked at run time (VANTREL_CPU lowers the level)")
else()
  set(vantrel_clones "portable loops only")
endif()

if(CMAKE_CONFIGURATION_TYPES)
  set(vantrel_build_type "chosen at build time (${CMAKE_CONFIGURATION_TYPES})")
else()
  set(vantrel_build_type "${CMAKE_BUILD_TYPE}")
endif()
if(VANTREL_SANITIZE)
  string(APPEND vantrel_build_type ", with AddressSanitizer and UndefinedBehaviorSanitizer")
endif()
if(VANTREL_FUZZ)
  string(APPEND vantrel_build_type ", fuzz harnesses")
endif()

if(TARGET vantrel_tests)
  set(vantrel_tests "built")
elseif(VANTREL_BUILD_TESTS)
  set(vantrel_tests "left out: test libraries missing (see the warning above)")
else()
  set(vantrel_tests "off")
endif()

if(TARGET vantrel_static)
  set(vantrel_static_line "static/vantrel, linked statically")
else()
  set(vantrel_static_line "not built")
endif()

message(STATUS "vantrel ${PROJECT_VERSION} configuration:")
message(STATUS "  build type:  ${vantrel_build_type}")
message(STATUS "  inflate:     ${vantrel_inflate}")
message(STATUS "  CPU levels:  ${vantrel_clones}")
message(STATUS "  tests:       ${vantrel_tests}")
message(STATUS "  static:      ${vantrel_static_line}")
