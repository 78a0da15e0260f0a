#!/bin/bash
# Takes the README's pictures again, in a private Xvfb under metacity, with real keys and clicks:
#   docs/screenshot.png     the counter with its context menu open, beside the About window
#   docs/count-details.png  the count's details, shown while the pointer rests on the count
#
# Usage: scripts/screenshots.sh [PROGRAM]   (build/app/charcount unless told)
# Debian packages: xvfb, xdotool, x11-utils, xclip, imagemagick (installed by
# scripts/install-deps.sh) and metacity, which unlike openbox leaves out the buttons a window asks
# it to.
set -euo pipefail
cd "$(dirname "$0")/.."

program=$(realpath "${1:-build/app/charcount}")
for tool in Xvfb metacity xdotool xwininfo xprop xclip import; do
    command -v "$tool" > /dev/null || { echo "screenshots.sh: $tool is missing" >&2; exit 1; }
done
display=:$((200 + $$ % 300))
work=$(mktemp -d)
pids=()
cleanup() {
    kill "${pids[@]}" 2> /dev/null || true
    wait 2> /dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp > /dev/null 2>&1 &
pids+=($!)
export DISPLAY=$display LC_ALL=C.UTF-8 XDG_RUNTIME_DIR=$work
unset LANGUAGE QT_QPA_PLATFORM
for _ in $(seq 100); do xdotool getmouselocation > /dev/null 2>&1 && break || sleep 0.1; done
# A window manager that leaves out the buttons a window asks it to, with the usual three.
mkdir -p "$work/glib-2.0/settings"
printf '[org/gnome/desktop/wm/preferences]\nbutton-layout=%s\n' "':minimize,maximize,close'" \
    > "$work/glib-2.0/settings/keyfile"
XDG_CONFIG_HOME=$work GSETTINGS_BACKEND=keyfile metacity --replace > /dev/null 2>&1 &
pids+=($!)
sleep 1

# Waits for a window whose title matches the pattern and prints its id.
window() {
    local id
    for _ in $(seq 100); do
        id=$(xdotool search --onlyvisible --name "$1" 2> /dev/null | head -1) || true
        [[ -n $id ]] && echo "$id" && return
        sleep 0.1
    done
    echo "no window titled like $1" >&2
    exit 1
}

# Prints the window's frame as X Y WIDTH HEIGHT, its title bar included.
frame() {
    local x y width height left right top bottom
    x=$(xwininfo -id "$1" | sed -n 's/.*Absolute upper-left X: *//p')
    y=$(xwininfo -id "$1" | sed -n 's/.*Absolute upper-left Y: *//p')
    width=$(xwininfo -id "$1" | sed -n 's/^ *Width: *//p')
    height=$(xwininfo -id "$1" | sed -n 's/^ *Height: *//p')
    read -r left right top bottom < <(xprop -id "$1" _NET_FRAME_EXTENTS |
        sed -n 's/.*= \([0-9]*\), \([0-9]*\), \([0-9]*\), \([0-9]*\)/\1 \2 \3 \4/p')
    echo $((x - left)) $((y - top)) $((width + left + right)) $((height + top + bottom))
}

# The screen's part from (LEFT, TOP) to (RIGHT, BOTTOM), saved to FILE.
shoot() {
    import -window root -crop "$(($4 - $2))x$(($5 - $3))+$2+$3" +repage "$1"
}

# Ctrl+V of the text, which xclip owns: typed, letters of another layout could be lost.
paste() {
    printf '%s' "$1" | xclip -selection clipboard
    xdotool key ctrl+v
    sleep 0.3
}

start() {
    "$program" > "$work/charcount.log" 2>&1 &
    pids+=($!)
    main=$(window '^Сколько символов в тексте\?$')
    xdotool windowactivate --sync "$main"
}

# The counter with its menu open, beside the About window.
start
xdotool windowmove --sync "$main" 40 60
xdotool key F5
paste 'Hello, world!
Line two'
xdotool key F1
about=$(window '^Справка к программе$')
xdotool windowmove --sync "$about" 360 60
read -r mx my mw mh < <(frame "$main")
read -r ax ay aw ah < <(frame "$about")
xdotool windowactivate --sync "$main"
xdotool mousemove --sync $((mx + mw - 12)) $((my + mh - 14)) click 3
sleep 0.7
shoot docs/screenshot.png $((mx - 10)) $((my - 10)) $((ax + aw + 10)) $((my + mh + 60))
xdotool key Escape
kill "${pids[-1]}"
sleep 0.5

# The count's details, with part of the text selected.
start
xdotool windowmove --sync "$main" 40 60
paste 'Hello world, привет мир!  two words'
for _ in $(seq 9); do xdotool key shift+Left; done
read -r mx my mw mh < <(frame "$main")
# The count stands at the window's lower left, after its caption.
xdotool mousemove --sync $((mx + 150)) $((my + mh - 20))
sleep 0.3
xdotool mousemove --sync $((mx + 152)) $((my + mh - 20))
sleep 1.5
shoot docs/count-details.png $((mx - 10)) $((my - 10)) $((mx + mw + 150)) $((my + mh + 90))
echo "docs/screenshot.png and docs/count-details.png taken again"
