#!/usr/bin/env bash
# Makes what the console-vm tests boot: Debian's kernel, fetched once as a package and unpacked
# into the build folder (nothing is installed into the machine's /boot), and an initramfs of the
# built programs, the sample issue with its companions, the terminfo entry `linux`, the C.UTF-8
# locale, the shared libraries they need, a static busybox and the test's agent.
#
#   make_vm.sh OUT_DIR SOURCE_DIR KELPRS KELISSUE AGENT
#
# Writes OUT_DIR/vmlinuz and OUT_DIR/initramfs.cpio, or OUT_DIR/skip with the reason when no
# virtual machine can be made here (no QEMU, no kernel package to be had). Exits non-zero only
# on a fault of the build itself.
set -euo pipefail

if [ $# -ne 5 ]; then
    echo "usage: $0 OUT_DIR SOURCE_DIR KELPRS KELISSUE AGENT" >&2
    exit 2
fi
out=$1
source_dir=$2
kelprs=$(realpath "$3")
kelissue=$(realpath "$4")
agent=$(realpath "$5")
mkdir -p "$out"
out=$(realpath "$out")
# The verdict on KVM is made again by the first machine of each run.
rm -f "$out/skip" "$out/kvm-does-not-boot"

skip() {
    echo "$*" >"$out/skip"
    echo "console-vm: $*" >&2
    exit 0
}

command -v qemu-system-x86_64 >/dev/null || skip "qemu-system-x86_64 is not installed"
for tool in cpio dpkg-deb apt-get strip; do
    command -v "$tool" >/dev/null || skip "$tool is not installed"
done
busybox=$(command -v busybox || true)
[ -n "$busybox" ] || skip "busybox is not installed (Debian's busybox-static)"
if ldd "$busybox" >/dev/null 2>&1; then
    skip "$busybox is not the static busybox of busybox-static"
fi

# The kernel: linux-image-amd64 names the versioned package that holds it.
kernel_dir=$out/kernel
if [ ! -s "$kernel_dir/vmlinuz" ]; then
    rm -rf "$kernel_dir"
    mkdir -p "$kernel_dir/debs"
    fetch() {
        (cd "$kernel_dir/debs" && apt-get download -q "$1" >/dev/null 2>&1)
    }
    if ! fetch linux-image-amd64; then
        # A machine whose package lists were never read: read them once and try again.
        if [ "$(id -u)" -eq 0 ]; then apt-get update -qq >/dev/null 2>&1 || true; fi
        fetch linux-image-amd64 || skip "apt-get download linux-image-amd64 failed"
    fi
    image=$(dpkg-deb -f "$kernel_dir"/debs/linux-image-amd64_*.deb Depends |
        grep -o 'linux-image-[0-9][^ ,]*' | head -n 1)
    [ -n "$image" ] || skip "linux-image-amd64 names no kernel package"
    fetch "$image" || skip "apt-get download $image failed"
    dpkg-deb -x "$kernel_dir"/debs/"$image"_*.deb "$kernel_dir/root"
    cp "$kernel_dir"/root/boot/vmlinuz-* "$kernel_dir/vmlinuz"
    echo "$image" >"$kernel_dir/package"
    rm -rf "$kernel_dir/debs" "$kernel_dir/root"
fi

# The initramfs, made afresh from what was built.
stage=$out/stage
rm -rf "$stage"
mkdir -p "$stage"/{bin,dev,proc,sys,tmp,root,issue}
cp "$busybox" "$stage/bin/busybox"
for applet in sh mount mkdir; do ln -s busybox "$stage/bin/$applet"; done
# Without their debugging sections the programs take a third of the room (and of the boot).
strip --strip-debug -o "$stage/bin/kelprs" "$kelprs"
strip --strip-debug -o "$stage/bin/vm_agent" "$agent"

"$kelissue" build "$source_dir/sample" -o "$stage/issue" >/dev/null
"$kelissue" install "$stage/issue" >/dev/null
for program in "$stage"/issue/*.bin "$stage"/issue/*.cns; do
    if [ "$(head -c 4 "$program")" = $'\x7fELF' ]; then strip --strip-debug "$program"; fi
done
# The same issue without its own picture, for the reader's built-in one.
cp -a "$stage/issue" "$stage/issue-builtin"
rm "$stage/issue-builtin/KELPRS.BIN"

# Every shared library the programs load, at the path the loader looks for it.
libraries() {
    ldd "$1" | awk '/=> \// { print $3 } /^[[:space:]]*\/.* \(0x/ { print $1 }'
}
{
    for program in "$stage/bin/kelprs" "$stage/bin/vm_agent" "$stage"/issue/*.bin \
        "$stage"/issue/*.cns; do
        libraries "$program"
    done
} | sort -u | while read -r library; do
    mkdir -p "$stage$(dirname "$library")"
    cp -L "$library" "$stage$library"
done

terminfo=$(find /lib/terminfo /usr/share/terminfo /etc/terminfo -name linux -path '*/l/*' \
    2>/dev/null | head -n 1)
[ -n "$terminfo" ] || skip "the terminfo entry linux is missing (ncurses-base)"
mkdir -p "$stage$(dirname "$terminfo")"
cp "$terminfo" "$stage$terminfo"
[ -d /usr/lib/locale/C.utf8 ] || skip "the C.UTF-8 locale is missing (libc-bin)"
mkdir -p "$stage/usr/lib/locale"
cp -r /usr/lib/locale/C.utf8 "$stage/usr/lib/locale/"

cat >"$stage/init" <<'EOF'
#!/bin/sh
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
mount -t tmpfs tmp /tmp
exec /bin/vm_agent
EOF
chmod +x "$stage/init"

(cd "$stage" && find . -mindepth 1 | LC_ALL=C sort | cpio -o -H newc -R 0:0 --quiet) \
    >"$out/initramfs.cpio.new"
mv "$out/initramfs.cpio.new" "$out/initramfs.cpio"
rm -rf "$stage"
