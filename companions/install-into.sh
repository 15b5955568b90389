#!/usr/bin/env bash
# Installs the companion programs into an issue folder under their stored names, with the
# pictures of the three shows and the special font:
#   install-into.sh ISSUE_DIR BUILD_DIR
set -euo pipefail
if [ $# -ne 2 ]; then
    echo "usage: $0 ISSUE_DIR BUILD_DIR" >&2
    exit 2
fi
here="$(cd "$(dirname "$0")" && pwd)"
issue="$1"
build="$2/companions"
for program in kelgal kelfst kelrst; do
    if [ ! -x "$build/$program" ]; then
        echo "$0: $build/$program is not built" >&2
        exit 1
    fi
done
mkdir -p "$issue"
install -m 755 "$build/kelfst" "$issue/fst.bin"
install -m 755 "$build/kelrst" "$issue/rst.bin"
install -m 644 "$here/font/kelprs.psf" "$issue/kelprs.psf"
for show in gal01 gal02 gal03; do
    # A name left runnable by an interrupted run would keep the fresh copy from being used.
    rm -f "$issue/$show.exe"
    install -m 755 "$build/kelgal" "$issue/$show.cns"
    rm -rf "$issue/$show"
    mkdir -p "$issue/$show"
    install -m 644 "$here/pictures/$show"/*.png "$issue/$show/"
done
rm -f "$issue/fst.com" "$issue/rst.com"
