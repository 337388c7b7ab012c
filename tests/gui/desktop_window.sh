#!/usr/bin/env bash
# The desktop program's real window on an X display (CI runs it under xvfb-run): started
# with a temporary settings file and a tiny generated ROM whose backdrop is green, blue while
# A (the Z key) is held. Found by its title; its picture measured at 1x and 2x from
# screenshots; Z held with xdotool and the picture seen to change and change back; the File
# menu opened from the keyboard (its marks set without running their commands) and the About
# box through the Help menu; the program left through File > Exit, after which the settings
# file holds its keys. Exit status 77 (skipped) without a display or the X tools.
# Usage: desktop_window.sh QUORVEX
set -euo pipefail
quorvex=$1
for tool in xdotool import convert; do
  command -v "$tool" >/dev/null || { echo "SKIPPED: $tool not found"; exit 77; }
done
[ -n "${DISPLAY:-}" ] || { echo "SKIPPED: no DISPLAY (run under xvfb-run)"; exit 77; }

work=$(mktemp -d)
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  [ -f "$work/shot.png" ] && cp "$work/shot.png" "${QUORVEX_GUI_SHOTS:-/tmp}/quorvex-gui-fail.png"
  echo "--- quorvex output ---" >&2
  cat "$work/out.log" >&2 || true
  exit 1
}

# wait_for SECONDS COMMAND...: polls COMMAND every 50 ms until it succeeds.
wait_for() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.05
  done
}

# The ROM, hand-assembled (ARM): the display on in mode 0 (backdrop only), then for ever
# the backdrop green (0x03E0), or blue (0x7C00) while KEYINPUT says A is held.
words=(
  E3A0C301  # mov   r12, #0x04000000
  E3A00000  # mov   r0, #0
  E1CC00B0  # strh  r0, [r12]          DISPCNT
  E28C1C01  # add   r1, r12, #0x100
  E3A02405  # mov   r2, #0x05000000    backdrop colour
  E1D103B0  # loop: ldrh r0, [r1, #0x30]   KEYINPUT
  E3100001  # tst   r0, #1             A (0 = held)
  03A03B1F  # moveq r3, #0x7C00
  13A03E3E  # movne r3, #0x3E0
  E1C230B0  # strh  r3, [r2]
  EAFFFFF9  # b     loop
)
for w in "${words[@]}"; do
  printf "\\x${w:6:2}\\x${w:4:2}\\x${w:2:2}\\x${w:0:2}"
done > "$work/keys.gba"

# The X window of the program's main window (title "GBA").
window=""
find_window() {
  window=$(xdotool search --all --pid "$pid" --onlyvisible --name '^GBA$' 2>/dev/null | head -1)
  [ -n "$window" ]
}
shoot() { import -window root "$work/shot.png"; }
# The size of the screenshot's area of one colour (fuzz for the 565 rounding): "W H".
area_of() {
  convert "$work/shot.png" -fuzz 12% -fill black +opaque "$1" -fill white -opaque "$1" \
    -trim -format '%w %h' info: 2>/dev/null
}
green_is() { shoot; [ "$(area_of 'rgb(0,255,0)')" = "$1" ]; }
blue_is() { shoot; [ "$(area_of 'rgb(0,0,255)')" = "$1" ]; }
# A menu of the menu bar is open: the program has a second visible window, the popup.
menu_open() { [ "$(xdotool search --all --pid "$pid" --onlyvisible --name '' 2>/dev/null | wc -l)" -ge 2 ]; }
menu_closed() { ! menu_open; }
# open_menu KEYS: opens a menu from the keyboard and waits until it shows.
open_menu() {
  xdotool key "$1"
  wait_for 10 menu_open || fail "$1 opened no menu"
}
# The window's size, "W H".
window_size() {
  xdotool getwindowgeometry "$window" 2>/dev/null | awk '/Geometry/ { sub("x", " ", $2); print $2 }'
}

# SDL's dummy audio driver: the SDL stream plays (and paces) without a sound card. Library
# allocations left at exit are not the program's (a sanitizer build would report them).
SDL_AUDIODRIVER=dummy ASAN_OPTIONS=detect_leaks=0 NO_AT_BRIDGE=1 "$quorvex" --config "$work/quorvex.ini" "$work/keys.gba" >"$work/out.log" 2>&1 &
pid=$!
wait_for 20 find_window || fail "no window titled GBA"
xdotool windowfocus --sync "$window" 2>/dev/null || true

# 1x: the client area is the 240x160 picture, the rest of the window is the menu bar.
wait_for 10 green_is "240 160" || fail "1x picture: green area $(area_of 'rgb(0,255,0)'), want 240 160"
read -r width height < <(window_size) || true
[ "${width:-}" = 240 ] || fail "1x window width $width, want 240"
menu_height=$((height - 160))
[ $menu_height -gt 0 ] && [ $menu_height -lt 80 ] || fail "1x window height $height"
# A pixel in the middle of the picture: the backdrop 0x03E0 is RGB565 green 62 (its low bit
# clear), which cairo widens to 8 bits as 251.
pixel=$(convert "$work/shot.png" -format '%[pixel:p{120,'$((menu_height + 80))'}]' info:)
[ "$pixel" = "srgb(0,251,0)" ] || fail "1x centre pixel $pixel, want srgb(0,251,0)"

# A held: blue while held, green again once released.
xdotool keydown z
wait_for 10 blue_is "240 160" || { xdotool keyup z; fail "holding Z did not turn the picture blue"; }
xdotool keyup z
wait_for 10 green_is "240 160" || fail "releasing Z did not turn the picture green again"

# The File menu from the keyboard, closed again: its marks are set as it opens, and setting
# them must not run Pause or Stop, so the picture still follows the keys afterwards.
open_menu alt+f
xdotool key Escape Escape
wait_for 10 menu_closed || fail "the File menu did not close"
xdotool keydown z
wait_for 10 blue_is "240 160" || { xdotool keyup z; fail "the program stopped following the keys after the File menu"; }
xdotool keyup z
wait_for 10 green_is "240 160" || fail "green after the File menu"

# View > 2x: a 480x320 client area.
open_menu alt+v
xdotool key 2
wait_for 10 green_is "480 320" || fail "2x picture: green area $(area_of 'rgb(0,255,0)'), want 480 320"
read -r width height < <(window_size) || true
[ "${width:-}" = 480 ] && [ "$height" = $((320 + menu_height)) ] || fail "2x window $width x $height"

# Help > About GBA...: a box captioned "Quorvex - GBA".
open_menu alt+h
xdotool key a
about=""
find_about() {
  about=$(xdotool search --all --pid "$pid" --onlyvisible --name '^Quorvex - GBA$' 2>/dev/null | head -1)
  [ -n "$about" ]
}
wait_for 10 find_about || fail "no About box"
xdotool windowfocus --sync "$about" 2>/dev/null || true
xdotool key Return
gone() { ! xdotool search --all --pid "$pid" --onlyvisible --name '^Quorvex - GBA$' >/dev/null 2>&1; }
wait_for 10 gone || fail "the About box did not close"

# File > Exit: the program ends and writes its settings.
xdotool windowfocus --sync "$window" 2>/dev/null || true
open_menu alt+f
xdotool key x
exited() { ! kill -0 "$pid" 2>/dev/null; }
wait_for 20 exited || fail "File > Exit did not end the program"
wait "$pid" || fail "quorvex exited with status $?"
pid=""
for key in TitleName Version Lastfile Autorun Topmost Thread Sfreq X Y WX WY; do
  grep -q "^$key=" "$work/quorvex.ini" || fail "settings file without $key: $(cat "$work/quorvex.ini")"
done
grep -q "^WX=480$" "$work/quorvex.ini" || fail "WX is not the 2x window's width"
grep -q "^Lastfile=.*keys.gba$" "$work/quorvex.ini" || fail "Lastfile is not the ROM"
echo "desktop window: 1x and 2x sizes, key hold, menus, About box, Exit and settings checked"
