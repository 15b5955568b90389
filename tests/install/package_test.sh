#!/usr/bin/env bash
# The Debian package made by cpack from a build folder: lintian finds no error and no warning in
# it, and its name, its control fields (library dependencies worked out from the binaries), its
# contents (stripped programs, the documents, the completions) and the extracted programs working
# on the extracted sample issue.
#   package_test.sh BUILD_DIR VERSION
set -euo pipefail
build="$1" version="$2"
for tool in cpack dpkg-deb dpkg-shlibdeps file lintian readelf; do
    if ! command -v "$tool" >/dev/null; then
        echo "$tool is missing (Debian packages cmake, dpkg-dev, file, lintian, binutils)" >&2
        exit 1
    fi
done
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1; then
    cat "$scratch/cpack.log" >&2
    exit 1
fi
deb="$scratch/out/kelprs_${version}-1_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || { ls "$scratch/out" >&2; fail "no $deb"; exit 1; }

# Everything lintian says, for the log; errors and warnings fail the test (the information tags
# of a build without Debian's flags, such as hardening-no-bindnow, do not).
lintian -EviIL +pedantic --fail-on error,warning "$deb" 2>&1 || fail "lintian found errors or warnings"

info="$(dpkg-deb --info "$deb")"
field() { sed -n "s/^ $1: //p" <<<"$info"; }
[ "$(field Package)" = kelprs ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version-1" ] || fail "Version: $(field Version)"
depends="$(field Depends)"
for lib in libc6 libstdc++6 libncursesw6 libchafa0 libpng16-16 libarchive13; do
    tr ',' '\n' <<<"$depends" | awk '{ print $1 }' | grep -qxF "$lib" ||
        fail "Depends lacks $lib: $depends"
done
[ "$(field Recommends)" = "ncurses-term" ] || fail "Recommends: $(field Recommends)"
grep -q "^ Description: reader of The KEL Report" <<<"$info" || fail "no description"
grep -q "^  kelprs reads an issue" <<<"$info" || fail "no long description"

contents="$(dpkg-deb --contents "$deb" | awk '{ print $6 }')"
for path in ./usr/bin/kelprs ./usr/bin/kelissue ./usr/libexec/kelprs/kelgal \
    ./usr/libexec/kelprs/kelfst ./usr/libexec/kelprs/kelrst ./usr/share/man/man1/kelprs.1.gz \
    ./usr/share/man/man1/kelissue.1.gz ./usr/share/kelprs/kelprs.psf \
    ./usr/share/kelprs/pictures/gal01/01-title.png ./usr/share/kelprs/sample/KELPRS.TBL \
    ./usr/share/kelprs/sample/KELPRS.DAT ./usr/share/kelprs/sample/KELPRS.BIN \
    ./usr/share/kelprs/sample/gal01.cns \
    ./usr/share/doc/kelprs/copyright ./usr/share/doc/kelprs/changelog.Debian.gz \
    ./usr/share/doc/kelprs/examples/sample/issue.toml \
    ./usr/share/bash-completion/completions/kelprs ./usr/share/bash-completion/completions/kelissue \
    ./usr/share/zsh/vendor-completions/_kelprs ./usr/share/zsh/vendor-completions/_kelissue \
    ./usr/share/fish/vendor_completions.d/kelprs.fish \
    ./usr/share/fish/vendor_completions.d/kelissue.fish; do
    grep -qxF "$path" <<<"$contents" || fail "$path is not in the package"
done
grep -v '^\./usr/' <<<"$contents" | grep -vqxE '\./|\./usr/' && fail "files outside /usr"

root="$scratch/root"
dpkg-deb -x "$deb" "$root"
copyright="$root/usr/share/doc/kelprs/copyright"
grep -q "Dmitry Bolkhovityanov" "$copyright" || fail "no font licence"
grep -qxF "License: bitstream-vera" "$copyright" || fail "no licence of the web edition's font"
grep -qxF "Copyright: $(sed -n 's/^Copyright (c) //p' "$(dirname "$0")/../../LICENSE")" "$copyright" ||
    fail "the copyright file does not name the program's authors"
grep -qxF "License: Expat" "$copyright" || fail "the copyright file does not name the MIT licence"
zcat "$root/usr/share/doc/kelprs/changelog.Debian.gz" | head -1 |
    grep -qxF "kelprs ($version-1) unstable; urgency=medium" || fail "changelog.Debian"
for program in usr/bin/kelprs usr/bin/kelissue usr/libexec/kelprs/kelgal \
    usr/libexec/kelprs/kelfst usr/libexec/kelprs/kelrst; do
    sections="$(readelf -SW "$root/$program")"
    grep -qE ' \.(symtab|debug_info|comment) ' <<<"$sections" && fail "$program is not stripped"
done
[ "$("$root/usr/bin/kelprs" --version)" = "kelprs $version" ] || fail "kelprs --version"
"$root/usr/bin/kelissue" check "$root/usr/share/kelprs/sample" || fail "kelissue check"
[ -x "$root/usr/share/kelprs/sample/gal01.cns" ] || fail "the sample's shows do not lead to a program"
[ -f "$root/usr/share/kelprs/sample/gal01/01-title.png" ] || fail "the sample's pictures are missing"
exit "$failed"
