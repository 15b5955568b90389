# The Debian package: `cpack -G DEB` in a build folder configured with the prefix /usr
# (scripts/package.sh does both, with Debian's build flags) makes
# kelprs_<version>-1_<arch>.deb of everything that `cmake --install` installs, with the
# package's own documents added. Its library dependencies are worked out from the binaries by
# dpkg-shlibdeps.

# The maintainer is the distributor's to set; the default names the project. Build folders made
# before keep the earlier default, whose address lintian refuses, until it is dropped here.
if(KELPRS_PACKAGE_MAINTAINER STREQUAL "kelprs developers <kelprs@localhost>")
  unset(KELPRS_PACKAGE_MAINTAINER CACHE)
endif()
set(KELPRS_PACKAGE_MAINTAINER "The kelprs authors <kelprs@example.org>"
    CACHE STRING "Maintainer field of the Debian package: Name <address>")

# A licence text as a paragraph of the copyright file: each line indented by one space, an
# empty line as a lone full stop.
function(copyright_paragraph text out)
  string(STRIP "${text}" text)
  string(REGEX REPLACE "\n\n" "\n.\n" text "${text}")
  string(REGEX REPLACE "\n" "\n " text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The copyright file in Debian's machine-readable format: the program under the MIT licence of
# LICENSE (Debian's name for it is Expat), and the bundled console font
# (companions/font/COPYING) under its own.
file(READ ${CMAKE_SOURCE_DIR}/LICENSE licence)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]+)" _ "${licence}")
set(KELPRS_COPYRIGHT "${CMAKE_MATCH_1}")
string(FIND "${licence}" "Permission is hereby granted" start)
string(SUBSTRING "${licence}" ${start} -1 licence)
copyright_paragraph("${licence}" program_licence)
file(READ ${CMAKE_SOURCE_DIR}/companions/font/COPYING font_licence)
copyright_paragraph("${font_licence}" font_licence)
# kelissue carries the web edition's page font, DejaVu Sans Mono cut down at build time: its
# licence paragraph as Debian's fonts-dejavu-core states it (already indented).
file(READ ${KELPRS_DEJAVU_LICENCE} dejavu_copyright)
string(REGEX MATCH "License: bitstream-vera\n(( [^\n]*\n)+)" _ "${dejavu_copyright}")
string(STRIP "${CMAKE_MATCH_1}" dejavu_licence)
if(dejavu_licence STREQUAL "")
  message(FATAL_ERROR "${KELPRS_DEJAVU_LICENCE} holds no bitstream-vera licence paragraph")
endif()
configure_file(${CMAKE_SOURCE_DIR}/cmake/copyright.in ${CMAKE_BINARY_DIR}/copyright @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# A package of this version, revision 1: the first and only packaging of each release.
set(KELPRS_DEBIAN_VERSION "${PROJECT_VERSION}-1")

# Only in the package: Debian's changelog of the package, and the notes for lintian on what
# it reports and is meant. The date is the build's, or SOURCE_DATE_EPOCH's where it is set
# (scripts/package.sh sets it to the last commit's).
set(CPACK_CUSTOM_INSTALL_VARIABLES "KELPRS_DEBIAN_PACKAGE=ON")
install(CODE "
  if(KELPRS_DEBIAN_PACKAGE)
    string(TIMESTAMP date \"%a, %d %b %Y %H:%M:%S +0000\" UTC)
    set(doc \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DOCDIR}\")
    file(WRITE \"\${doc}/changelog.Debian\" \"kelprs (${KELPRS_DEBIAN_VERSION}) unstable; urgency=medium

  * Release ${PROJECT_VERSION}.

 -- ${KELPRS_PACKAGE_MAINTAINER}  \${date}
\")
    execute_process(COMMAND gzip -9nf \"\${doc}/changelog.Debian\" COMMAND_ERROR_IS_FATAL ANY)
    file(INSTALL \"${CMAKE_SOURCE_DIR}/cmake/lintian-overrides\"
         DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/lintian/overrides\"
         RENAME kelprs)
  endif()
")

set(CPACK_PACKAGE_NAME kelprs)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_PACKAGE_CONTACT "${KELPRS_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "reader of The KEL Report, a disk magazine, for the terminal")
set(CPACK_PACKAGE_DESCRIPTION
  "kelprs reads an issue of The KEL Report in a terminal of at least 80x25:
three start-up questions, an 80x25 colour text screen with a code page 437
background picture, a menu of sections and their articles, and an article
viewer in the reader's own colours, with printing through the print spooler
and three picture shows. kelissue, the authoring tool, builds an issue from
UTF-8 texts, checks, lists and extracts issues, publishes them as static web
pages and installs the companion programs into an issue folder. A sample
issue is included in /usr/share/kelprs/sample.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libarchive is loaded when an archive is first read, so dpkg-shlibdeps does not see it: its
# package is named after its soname (libarchive.so.13: libarchive13).
string(REGEX REPLACE "^lib(.+)\\.so\\.([0-9]+)$" "lib\\1\\2" libarchive_package
       "${KELPRS_LIBARCHIVE_SONAME}")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${libarchive_package} (>= ${KELPRS_LIBARCHIVE_VERSION})")
# The terminal descriptions of the less common terminals (the web edition's font is inside
# kelissue); printing.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ncurses-term")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "cups-client | cups-bsd")
set(CPACK_GENERATOR DEB)
include(CPack)
