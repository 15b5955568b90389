#!/usr/bin/env bash
# Makes the README's picture of the Linux console: the console-vm test boots Debian's kernel in
# QEMU, starts the reader on tty1 in the VGA text mode and answers "Y" to the special font; its
# screendump of the section menu (720x400, as QEMU draws the VGA's text from its font memory)
# is saved as docs/console.png.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
ensure_packages "${KELPRS_BUILD_PACKAGES[@]}" "${KELPRS_TEST_PACKAGES[@]}"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON >/dev/null
cmake --build build -j2 --target kelprs kelissue kelgal kelfst kelrst console_vm_agent \
    console_vm_tests >/dev/null
ctest --test-dir build -R '^console_vm.image$' >/dev/null
shots=build/tests/console_vm/vm/run-TextMode
KELPRS_VM_KEEP_SHOTS=1 build/tests/console_vm/console_vm_tests \
    --gtest_filter=TextMode.SpecialFontFrameAndEscape
shot=$(ls "$shots"/*-section-menu.ppm | head -n 1)
mkdir -p docs
convert "$shot" docs/console.png
rm -rf "$shots"
echo "docs/console.png"
