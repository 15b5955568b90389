# The Debian package: `cpack -G DEB` in a build folder configured with the prefix /usr
# (scripts/package.sh does both) makes kelprs_<version>_<arch>.deb of everything that
# `cmake --install` installs. Its library dependencies are worked out from the binaries by
# dpkg-shlibdeps.

# The copyright file in Debian's machine-readable format, with the licence of the bundled
# console font (companions/font/COPYING) as its own paragraph.
file(READ ${CMAKE_SOURCE_DIR}/companions/font/COPYING font_licence)
string(STRIP "${font_licence}" font_licence)
string(REGEX REPLACE "\n\n" "\n.\n" font_licence "${font_licence}")
string(REGEX REPLACE "\n" "\n " font_licence "${font_licence}")
configure_file(${CMAKE_SOURCE_DIR}/cmake/copyright.in ${CMAKE_BINARY_DIR}/copyright @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(KELPRS_PACKAGE_MAINTAINER "kelprs developers <kelprs@localhost>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_PACKAGE_NAME kelprs)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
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
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The terminal descriptions of the less common terminals, printing, and the font of the web
# edition.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ncurses-term")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "cups-client | cups-bsd, fonts-dejavu-core")
set(CPACK_GENERATOR DEB)
include(CPack)
