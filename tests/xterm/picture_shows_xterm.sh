#!/usr/bin/env bash
# The three picture shows as a user of xterm sees them: the reader started in Debian's xterm
# with sixel graphics (a VT340 with 256 colour registers) on a private Xvfb display, keys typed
# with xdotool, the window captured with ImageMagick's import after each picture. Each capture
# is compared with the picture scaled by nearest neighbour to the largest 4:3 size that fits
# the window above its last text row, centred on black: PSNR of the picture's area and of the
# whole window, at least 30 dB each. After each show the reader's screen must come back as it
# was before the show (45 dB: only glyph edges may differ).
#
#   picture_shows_xterm.sh KELPRS KELISSUE BUILD_DIR SOURCE_DIR [KEEP_DIR]
#
# KEEP_DIR keeps the captures (scripts/picture_show_screenshot.sh uses them). With
# KELPRS_XTERM_MEASURE_ONLY=1 the figures are printed and nothing fails on them.
set -uo pipefail

if [ $# -lt 4 ]; then
    echo "usage: $0 KELPRS KELISSUE BUILD_DIR SOURCE_DIR [KEEP_DIR]" >&2
    exit 2
fi
kelprs=$(realpath "$1")
kelissue=$(realpath "$2")
build=$(realpath "$3")
source=$(realpath "$4")
keep=${5:-}
measure_only=${KELPRS_XTERM_MEASURE_ONLY:-0}
min_psnr=30
cols=80
rows=26

skip() {
    echo "SKIPPED: $*"
    exit 77
}
fail() {
    echo "FAILED: $*"
    exit 1
}

for tool in Xvfb xterm; do
    command -v "$tool" >/dev/null || skip "$tool is not installed"
done
for tool in xdotool xwininfo xdpyinfo import convert compare; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/deps.sh lists it)"
done

work=$(mktemp -d)
xvfb_pid=
xterm_pid=
cleanup() {
    [ -n "$xterm_pid" ] && kill "$xterm_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# A display of its own: Xvfb picks a free number and writes it to the given descriptor.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 50); do
    [ -s "$work/display" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
done
[ -s "$work/display" ] || skip "Xvfb could not start: $(tail -n 3 "$work/xvfb.log")"
export DISPLAY=":$(head -n 1 "$work/display")"
xdpyinfo >/dev/null 2>&1 || skip "Xvfb display $DISPLAY does not answer"

# The sample issue with the companion programs, as run.sh sets it up.
"$kelissue" build "$source/sample" -o "$work/issue" >/dev/null || fail "kelissue build failed"
"$source/companions/install-into.sh" "$work/issue" "$build" || fail "install-into.sh failed"

# xterm as a VT340 with 256 sixel colour registers, no border, a known font and size; blinking
# text (the background picture has some) shown as bold, so that the screen holds still.
start_xterm() {
    xterm -ti vt340 -xrm 'XTerm*decTerminalID: vt340' -xrm 'XTerm*numColorRegisters: 256' \
        -xrm 'XTerm*cursorBlink: false' -xrm 'XTerm*showBlinkAsBold: true' -b 0 \
        -fa 'DejaVu Sans Mono' -fs 12 -geometry "${cols}x${rows}" \
        -e env LANG=C.UTF-8 LC_ALL=C.UTF-8 sh -c 'cd "$1" && exec "$2"' sh "$work/issue" "$kelprs" \
        2>"$work/xterm.log" &
    xterm_pid=$!
    window=
    for _ in $(seq 50); do
        window=$(xdotool search --pid "$xterm_pid" 2>/dev/null | head -n 1)
        [ -n "$window" ] && return 0
        kill -0 "$xterm_pid" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}
# A fresh display now and then refuses its first client for a moment: three tries.
for _ in 1 2 3; do
    start_xterm && break
    kill "$xterm_pid" 2>/dev/null
    wait "$xterm_pid" 2>/dev/null
    sleep 0.5
done
[ -n "$window" ] || skip "xterm could not start: $(tail -n 3 "$work/xterm.log")"
xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"

width=$(xwininfo -id "$window" | awk '/^  Width:/ {print $2}')
height=$(xwininfo -id "$window" | awk '/^  Height:/ {print $2}')
cell_height=$((height / rows))
# The picture's place: 4:3 in the window above its last row, centred as far as that allows.
frame_height=$((height - cell_height))
if [ $((width * 3)) -le $((frame_height * 4)) ]; then
    box_width=$width
    box_height=$(((width * 3 * 2 + 4) / 8))
else
    box_height=$frame_height
    box_width=$(((frame_height * 4 * 2 + 3) / 6))
fi
box_left=$(((width - box_width) / 2))
box_top=$(((height - box_height) / 2))
[ $((box_top + box_height)) -gt "$frame_height" ] && box_top=$((frame_height - box_height))
box="${box_width}x${box_height}+${box_left}+${box_top}"
echo "xterm window ${width}x${height} on $DISPLAY, picture area $box"

capture() {
    kill -0 "$xterm_pid" 2>/dev/null || fail "xterm ended: $(tail -n 3 "$work/xterm.log")"
    timeout 20 import -window "$window" "$1" 2>/dev/null || fail "import could not capture"
}
same() {
    [ "$(compare -metric AE "$1" "$2" null: 2>&1)" = "0" ]
}
# Waits until the window shows something other than $2 (when given) and holds still, and
# keeps that in $1.
settled=0
wait_screen() {
    local out=$1 before=${2:-}
    for _ in $(seq 60); do
        capture "$work/a.png"
        if [ -n "$before" ] && same "$work/a.png" "$before"; then
            sleep 0.2
            continue
        fi
        sleep 0.4
        capture "$work/b.png"
        if same "$work/a.png" "$work/b.png"; then
            mv "$work/b.png" "$out"
            return 0
        fi
    done
    fail "the window did not settle ($out)"
}
key() {
    xdotool key --clearmodifiers "$1"
}
psnr() {
    compare -metric PSNR "$1" "$2" null: 2>&1 | awk '{print $1}'
}
at_least() {
    awk -v v="$1" -v m="$min_psnr" 'BEGIN { exit !(v == "inf" || v + 0 >= m) }'
}

failures=0
shown=0
# Compares the window in $1 with picture $2 (relative to the issue folder).
check_picture() {
    local screen=$1 picture=$2 name
    name=$(echo "$picture" | tr '/' '-')
    convert "$work/issue/$picture" -sample "${box_width}x${box_height}!" "$work/expected-area.png"
    convert -size "${width}x${height}" xc:black "$work/expected-area.png" \
        -geometry "+${box_left}+${box_top}" -composite "$work/expected.png"
    convert "$screen" -crop "$box" +repage "$work/area.png"
    local area whole
    area=$(psnr "$work/area.png" "$work/expected-area.png")
    whole=$(psnr "$screen" "$work/expected.png")
    echo "$picture: picture area $area dB, whole window $whole dB"
    if ! at_least "$area" || ! at_least "$whole"; then
        failures=$((failures + 1))
        echo "  below $min_psnr dB"
    fi
    shown=$((shown + 1))
    [ -n "$keep" ] && cp "$screen" "$keep/$name"
}
# Walks through the pictures of a show started from the screen in $2, then checks that the
# reader's screen came back as $3 (when given).
run_show() {
    local show=$1 previous=$2 menu=${3:-} picture
    for picture in $(cd "$work/issue" && ls "$show"/*.png); do
        wait_screen "$work/screen.png" "$previous"
        check_picture "$work/screen.png" "$picture"
        cp "$work/screen.png" "$work/previous.png"
        previous=$work/previous.png
        key space
    done
    wait_screen "$work/after.png" "$previous"
    [ -z "$menu" ] && return 0
    # xterm smooths the edges of block glyphs into their neighbours differently when it draws
    # a row in other pieces, so a few pixels may differ; anything left of a picture or a row
    # not drawn again costs far more.
    local back
    back=$(psnr "$work/after.png" "$menu")
    if awk -v v="$back" 'BEGIN { exit !(v == "inf" || v + 0 >= 45) }'; then
        echo "$show: the reader's screen came back as it was ($back dB)"
    else
        failures=$((failures + 1))
        echo "$show: the reader's screen differs from before the show ($back dB)"
        [ -n "$keep" ] && cp "$work/after.png" "$keep/after-$show.png"
    fi
}

[ -n "$keep" ] && mkdir -p "$keep"
# The start-up dialogue: no special font, the default colours, a VGA screen (the first show).
wait_screen "$work/q1.png"
key n
wait_screen "$work/q2.png" "$work/q1.png"
key Return
wait_screen "$work/q3.png" "$work/q2.png"
key y
run_show gal01 "$work/q3.png"
# The first show runs before the section menu is drawn: its screen is the one to come back
# to after the other shows.
cp "$work/after.png" "$work/menu.png"
[ -n "$keep" ] && cp "$work/menu.png" "$keep/menu.png"
key F4
run_show gal02 "$work/menu.png" "$work/menu.png"
key F5
run_show gal03 "$work/menu.png" "$work/menu.png"
key Escape
for _ in $(seq 50); do
    kill -0 "$xterm_pid" 2>/dev/null || break
    sleep 0.1
done

[ "$shown" -eq 5 ] || fail "$shown pictures shown, 5 expected"
if [ "$failures" -gt 0 ] && [ "$measure_only" != 1 ]; then
    fail "$failures checks failed"
fi
echo "PASSED"
