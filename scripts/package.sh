#!/usr/bin/env bash
# Makes the Debian package: a release build with the prefix /usr in build-deb/, then
# `cpack -G DEB` there. Prints the package's path: build-deb/kelprs_<version>_<arch>.deb.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
ensure_packages "${KELPRS_BUILD_PACKAGES[@]}" "${KELPRS_PACKAGE_PACKAGES[@]}"
cmake -S . -B build-deb -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build build-deb -j2 >/dev/null
(cd build-deb && cpack -G DEB >/dev/null)
ls build-deb/kelprs_*.deb
