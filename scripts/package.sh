#!/usr/bin/env bash
# Makes the Debian package: a build with Debian's build flags (dpkg-buildflags with every
# hardening feature: stack protector, fortified functions, read-only relocations bound at start)
# and the prefix /usr in build-deb/, then `cpack -G DEB` there. Prints the package's path:
# build-deb/kelprs_<version>-1_<arch>.deb. KELPRS_PACKAGE_MAINTAINER="Name <address>" in the
# environment sets the package's Maintainer.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
. scripts/build.sh
ensure_packages "${KELPRS_BUILD_PACKAGES[@]}" "${KELPRS_PACKAGE_PACKAGES[@]}"

eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
# The changelog's date is the last commit's, so that the same sources give the same package.
if [ -z "${SOURCE_DATE_EPOCH:-}" ] && git rev-parse --git-dir >/dev/null 2>&1; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
  export SOURCE_DATE_EPOCH
fi
# The build type None adds no flags of its own to Debian's; CMake does not read CPPFLAGS, so the
# preprocessor's (fortify) go with the compiler's.
cmake -S . -B build-deb -DCMAKE_BUILD_TYPE=None -DBUILD_TESTING=OFF -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_CXX_FLAGS="$CPPFLAGS $CXXFLAGS" -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS" \
  ${KELPRS_PACKAGE_MAINTAINER:+"-DKELPRS_PACKAGE_MAINTAINER=$KELPRS_PACKAGE_MAINTAINER"} >/dev/null
build_targets build-deb >/dev/null
rm -f build-deb/kelprs_*.deb
(cd build-deb && cpack -G DEB >/dev/null)
ls build-deb/kelprs_*.deb
