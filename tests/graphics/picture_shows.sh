#!/usr/bin/env bash
# The three picture shows as a user of a graphical terminal sees them: the reader started in
# Debian's xterm with sixel graphics (a VT340 with 256 colour registers) or in kitty (its own
# graphics protocol) on a private Xvfb display, keys typed with xdotool, the window captured
# with ImageMagick's import after each picture. Each capture is compared with the picture
# scaled by nearest neighbour to the largest 4:3 size that fits the text area above its last
# row, centred on black: PSNR of the picture's area and of the whole window, at least 30 dB
# each. After each show the reader's screen must come back as it was before the show (45 dB:
# only glyph edges may differ).
#
#   picture_shows.sh xterm|kitty KELPRS KELISSUE SOURCE_DIR [KEEP_DIR]
#
# KEEP_DIR keeps the captures (scripts/picture_show_screenshot.sh uses them). With
# KELPRS_XTERM_MEASURE_ONLY=1 the figures are printed and nothing fails on them.
set -uo pipefail

if [ $# -lt 4 ] || { [ "$1" != xterm ] && [ "$1" != kitty ]; }; then
    echo "usage: $0 xterm|kitty KELPRS KELISSUE SOURCE_DIR [KEEP_DIR]" >&2
    exit 2
fi
terminal=$1
shift
kelprs=$(realpath "$1")
kelissue=$(realpath "$2")
source=$(realpath "$3")
keep=${4:-}
measure_only=${KELPRS_XTERM_MEASURE_ONLY:-0}
min_psnr=30

skip() {
    echo "SKIPPED: $*"
    exit 77
}
fail() {
    echo "FAILED: $*"
    exit 1
}

for tool in Xvfb "$terminal"; do
    command -v "$tool" >/dev/null || skip "$tool is not installed"
done
for tool in xdotool xwininfo xdpyinfo import convert compare python3; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/deps.sh lists it)"
done

work=$(mktemp -d)
xvfb_pid=
terminal_pid=
cleanup() {
    [ -n "$terminal_pid" ] && kill "$terminal_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# A display of its own: Xvfb picks a free number and writes it to the given descriptor once it
# takes clients; the number is read from a pipe as it comes (nothing, if Xvfb ends first).
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
display=
read -r -t 20 display <"$work/display"
[ -n "$display" ] || skip "Xvfb could not start: $(tail -n 3 "$work/xvfb.log")"
export DISPLAY=":$display"
xdpyinfo >/dev/null 2>&1 || skip "Xvfb display $DISPLAY does not answer"

# The sample issue with the companion programs (those of the build), as run.sh sets it up.
"$kelissue" build "$source/sample" -o "$work/issue" >/dev/null || fail "kelissue build failed"
"$kelissue" install "$work/issue" >/dev/null || fail "kelissue install failed"

# The reader in the terminal, after the terminal's size in cells and pixels is noted (in a pipe,
# read below as it comes).
mkfifo "$work/winsize"
inner=(env LANG=C.UTF-8 LC_ALL=C.UTF-8 sh -c 'python3 -c "
import fcntl, struct, sys, termios
size = struct.unpack(\"4H\", fcntl.ioctl(1, termios.TIOCGWINSZ, bytes(8)))
open(sys.argv[1], \"w\").write(\" \".join(map(str, size)) + \"\\n\")
" "$1" && cd "$2" && exec "$3"' sh "$work/winsize" "$work/issue" "$kelprs")
start_terminal() {
    if [ "$terminal" = xterm ]; then
        # A VT340 with 256 sixel colour registers, no border, a known font and size; blinking
        # text (the background picture has some) shown as bold, so that the screen holds still.
        xterm -ti vt340 -xrm 'XTerm*decTerminalID: vt340' -xrm 'XTerm*numColorRegisters: 256' \
            -xrm 'XTerm*cursorBlink: false' -xrm 'XTerm*showBlinkAsBold: true' -b 0 \
            -fa 'DejaVu Sans Mono' -fs 12 -geometry 80x26 -e "${inner[@]}" 2>"$work/terminal.log" &
    else
        # kitty draws with OpenGL: Mesa's software renderer under Xvfb. No user configuration,
        # no padding, the text area at the top left, a known font and window size.
        LIBGL_ALWAYS_SOFTWARE=1 kitty --config NONE -o font_family='DejaVu Sans Mono' \
            -o font_size=12 -o remember_window_size=no -o initial_window_width=800 \
            -o initial_window_height=520 -o window_padding_width=0 -o placement_strategy=top-left \
            -o cursor_blink_interval=0 \
            "${inner[@]}" 2>"$work/terminal.log" &
    fi
    terminal_pid=$!
    # xdotool waits for the window to be mapped.
    window=$(timeout 10 xdotool search --sync --onlyvisible --pid "$terminal_pid" 2>/dev/null |
        head -n 1)
    [ -n "$window" ]
}
# A fresh display now and then refuses its first client: three tries, half a second apart (the
# refusal has no end that could be waited for).
for _ in 1 2 3; do
    start_terminal && break
    kill "$terminal_pid" 2>/dev/null
    wait "$terminal_pid" 2>/dev/null
    window=
    sleep 0.5
done
[ -n "$window" ] || skip "$terminal could not start: $(tail -n 3 "$work/terminal.log")"
xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window" 2>/dev/null

window_width=$(xwininfo -id "$window" | awk '/^  Width:/ {print $2}')
window_height=$(xwininfo -id "$window" | awk '/^  Height:/ {print $2}')
read -r -t 20 rows cols width height <"$work/winsize" || fail "the terminal's size was not noted"
[ "$width" -gt 0 ] && [ "$height" -gt 0 ] || fail "$terminal does not tell its size in pixels"
cell_height=$((height / rows))
# The picture's place: 4:3 in the text area above its last row, centred as far as that allows.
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
echo "$terminal: window ${window_width}x${window_height}, text area ${cols}x${rows} cells in" \
    "${width}x${height} pixels on $DISPLAY, picture area $box"

capture() {
    kill -0 "$terminal_pid" 2>/dev/null || fail "$terminal ended: $(tail -n 3 "$work/terminal.log")"
    timeout 20 import -window "$window" "$1" 2>/dev/null || fail "import could not capture"
}
same() {
    [ "$(compare -metric AE "$1" "$2" null: 2>&1)" = "0" ]
}
# Whether process $1 is asleep waiting for input: in read, poll, select or one of their kin
# (kitty waits in epoll).
waiting() {
    local nr
    read -r nr _ 2>/dev/null <"/proc/$1/syscall" || return 1
    case $nr in 0 | 7 | 23 | 232 | 270 | 271 | 281 | 441) return 0 ;; esac
    return 1
}
# Whether the program in the terminal (the reader, or the show it runs: the last of the
# terminal's line of children) waits for a key, having written what it had to draw, and the
# terminal waits too, having read it.
waiting_for_key() {
    local pid=$terminal_pid child
    for _ in 1 2 3 4; do
        child=$(cat "/proc/$pid/task/$pid/children" 2>/dev/null)
        child=${child%% *}
        [ -n "$child" ] || break
        pid=$child
    done
    [ "$pid" != "$terminal_pid" ] && waiting "$pid" && waiting "$terminal_pid"
}
# Waits until the program and the terminal wait (the drawing is done and read) and the window
# shows something other than $2 (when given), the same in two captures a tenth of a second apart
# (the terminal has shown what it read), and keeps that in $1. Each look comes a tenth of a
# second after the last, 20 s in all.
wait_screen() {
    settle "$1" "${2:-}" 200 || fail "the window did not settle ($1)"
}
# The same for at most $3 looks, returning non-zero when the window did not settle in them.
settle() {
    local out=$1 before=${2:-} looks=$3
    for _ in $(seq "$looks"); do
        if waiting_for_key; then
            capture "$work/a.png"
            if [ -z "$before" ] || ! same "$work/a.png" "$before"; then
                sleep 0.1
                capture "$work/b.png"
                if same "$work/a.png" "$work/b.png"; then
                    mv "$work/b.png" "$out"
                    return 0
                fi
            fi
        fi
        sleep 0.1
    done
    return 1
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

# Whether the window in $1 shows picture $2 (relative to the issue folder) in its place.
matches() {
    convert "$work/issue/$2" -sample "${box_width}x${box_height}!" "$work/match-expected.png"
    convert "$1" -crop "$box" +repage "$work/match-area.png"
    at_least "$(psnr "$work/match-area.png" "$work/match-expected.png")"
}

failures=0
shown=0
# Compares the window in $1 with picture $2 (relative to the issue folder).
check_picture() {
    local screen=$1 picture=$2 name
    name=$(echo "$picture" | tr '/' '-')
    convert "$work/issue/$picture" -sample "${box_width}x${box_height}!" "$work/expected-area.png"
    convert -size "${window_width}x${window_height}" xc:black "$work/expected-area.png" \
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
    [ -n "$keep" ] && cp "$screen" "$keep/$terminal-$name"
}
# Walks through the pictures of a show started from the screen in $2, then checks that the
# reader's screen came back as $3 (when given).
run_show() {
    local show=$1 previous=$2 menu=${3:-} picture
    for picture in $(cd "$work/issue" && ls "$show"/*.png); do
        wait_screen "$work/screen.png" "$previous"
        # A terminal that decodes a picture apart from its reading (kitty) can show the cleared
        # window for a while with both waiting: a window far from the picture is looked at
        # again when it changes, for three seconds.
        while ! matches "$work/screen.png" "$picture" &&
            settle "$work/later.png" "$work/screen.png" 30; do
            mv "$work/later.png" "$work/screen.png"
        done
        check_picture "$work/screen.png" "$picture"
        cp "$work/screen.png" "$work/previous.png"
        previous=$work/previous.png
        key space
    done
    wait_screen "$work/after.png" "$previous"
    [ -z "$menu" ] && return 0
    # The terminal smooths the edges of block glyphs into their neighbours differently when it draws
    # a row in other pieces, so a few pixels may differ; anything left of a picture or a row
    # not drawn again costs far more.
    local back
    back=$(psnr "$work/after.png" "$menu")
    if awk -v v="$back" 'BEGIN { exit !(v == "inf" || v + 0 >= 45) }'; then
        echo "$show: the reader's screen came back as it was ($back dB)"
    else
        failures=$((failures + 1))
        echo "$show: the reader's screen differs from before the show ($back dB)"
        [ -n "$keep" ] && cp "$work/after.png" "$keep/$terminal-after-$show.png"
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
[ -n "$keep" ] && cp "$work/menu.png" "$keep/$terminal-menu.png"
key F4
run_show gal02 "$work/menu.png" "$work/menu.png"
key F5
run_show gal03 "$work/menu.png" "$work/menu.png"
key Escape
# The terminal ends with the reader (-e), and is waited for, ten seconds at most.
timeout 10 tail --pid="$terminal_pid" -f /dev/null

[ "$shown" -eq 5 ] || fail "$shown pictures shown, 5 expected"
if [ "$failures" -gt 0 ] && [ "$measure_only" != 1 ]; then
    fail "$failures checks failed"
fi
echo "PASSED"
