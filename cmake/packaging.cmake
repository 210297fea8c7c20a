# SPDX-License-Identifier: MIT
# Installation and the Debian package. `cmake --install` and CPack install the
# same tree: the binary, the manual page (gzipped), the shell completions, and
# under share/doc/vantrel the changelog and the licence in Debian's
# machine-readable copyright format. The version everywhere is the project
# version, the one `vantrel -V` prints.

include(GNUInstallDirs)

set(VANTREL_MAINTAINER "vantrel developers <maintainers@vantrel.dev>" CACHE STRING
    "Maintainer of the package: the Debian control field, the changelog and the copyright file")
option(VANTREL_DEBUGINFO_PACKAGE
       "Also build vantrel-dbgsym, holding the debug information stripped from the packaged binary" OFF)

set(vantrel_pkg_dir "${CMAKE_BINARY_DIR}/packaging")
file(MAKE_DIRECTORY "${vantrel_pkg_dir}")

# gzip -9n: the best compression, and no name or time stamp in the header, so
# the file is the same in every build.
function(vantrel_gzip source target)
  execute_process(COMMAND gzip -9nc "${source}" OUTPUT_FILE "${target}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip ${source} failed")
  endif()
endfunction()

# The manual page.
configure_file("${CMAKE_SOURCE_DIR}/doc/vantrel.1.in" "${vantrel_pkg_dir}/vantrel.1" @ONLY)
vantrel_gzip("${vantrel_pkg_dir}/vantrel.1" "${vantrel_pkg_dir}/vantrel.1.gz")

# changelog.gz: CHANGELOG.md in the Debian changelog format.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             "${CMAKE_SOURCE_DIR}/CHANGELOG.md" "${CMAKE_SOURCE_DIR}/LICENSE")
execute_process(
  COMMAND awk -v package=${PROJECT_NAME} -v "maintainer=${VANTREL_MAINTAINER}"
          -f "${CMAKE_CURRENT_LIST_DIR}/debian_changelog.awk" "${CMAKE_SOURCE_DIR}/CHANGELOG.md"
  OUTPUT_FILE "${vantrel_pkg_dir}/changelog" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "CHANGELOG.md could not be turned into a Debian changelog")
endif()
vantrel_gzip("${vantrel_pkg_dir}/changelog" "${vantrel_pkg_dir}/changelog.gz")

# copyright: the holder line and the terms of LICENSE, in the DEP-5 format
# (https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/).
file(READ "${CMAKE_SOURCE_DIR}/LICENSE" vantrel_license)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]+)" vantrel_holder "${vantrel_license}")
if(NOT vantrel_holder)
  message(FATAL_ERROR "LICENSE has no 'Copyright (c) ...' line")
endif()
set(vantrel_holder "${CMAKE_MATCH_1}")
string(REGEX REPLACE "^.*Copyright \\(c\\) [^\n]+\n+" "" vantrel_terms "${vantrel_license}")
string(STRIP "${vantrel_terms}" vantrel_terms)
string(REGEX REPLACE "\n\n+" "\n.\n" vantrel_terms "${vantrel_terms}")
string(REPLACE "\n" "\n " vantrel_terms " ${vantrel_terms}")
file(WRITE "${vantrel_pkg_dir}/copyright"
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: ${PROJECT_NAME}\n"
  "Upstream-Contact: ${VANTREL_MAINTAINER}\n"
  "\n"
  "Files: *\n"
  "Copyright: ${vantrel_holder}\n"
  "License: MIT\n"
  "\n"
  "License: MIT\n"
  "${vantrel_terms}\n")

install(TARGETS vantrel RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(FILES "${vantrel_pkg_dir}/vantrel.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install(FILES "${vantrel_pkg_dir}/changelog.gz" "${vantrel_pkg_dir}/copyright"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/${PROJECT_NAME}")
install(FILES "${CMAKE_SOURCE_DIR}/completions/vantrel.bash"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/bash-completion/completions" RENAME vantrel)
install(FILES "${CMAKE_SOURCE_DIR}/completions/_vantrel"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions")
install(FILES "${CMAKE_SOURCE_DIR}/completions/vantrel.fish"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d")

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "vantrel developers")
set(CPACK_PACKAGE_CONTACT "${VANTREL_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "lay the frames of an animation side by side in one image strip")
# The long description, one string per line of the control file.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "vantrel turns an animated GIF, or a folder of PNG files of one size, into"
  "a single image: every frame, converted to 8-bit RGBA, is placed to the"
  "right of the one before it in one horizontal strip (a sprite sheet)."
  "It writes PNG by default, or JPEG, GIF, PAM, TIFF, TGA, BMP or ICO, as the"
  "output file's extension says. Bad input ends with a clear message and a"
  "non-zero exit status, not with a crash.")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "zlib1g (>= 1:1.2.0), libc6, libstdc++6, libgcc-s1")
if(VANTREL_LIBDEFLATE)
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libdeflate0 (>= 1.14)")
endif()
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The packaged binary is stripped. With VANTREL_DEBUGINFO_PACKAGE (and a
# build type with -g, such as RelWithDebInfo) CPack itself splits the debug
# information off into a vantrel-dbgsym package before stripping, so it must
# see the binary unstripped.
if(VANTREL_DEBUGINFO_PACKAGE)
  set(CPACK_STRIP_FILES OFF)
  set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
else()
  set(CPACK_STRIP_FILES ON)
endif()
include(CPack)
