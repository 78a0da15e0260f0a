#!/usr/bin/env bash
# Runs a command in a Wayland session of its own: sway headless, with no Xwayland and no display
# of X, and a keyboard that stays (wtype waiting) so that windows keep the keyboard focus. sway
# refuses to run as root, so under root it runs as nobody, in a runtime folder nobody owns.
#
#   scripts/headless-sway.sh build-bench/bench/gui/gui_bench --only paste,select
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: $0 COMMAND [ARGUMENT...]" >&2; exit 2; }

runtime=$(mktemp -d /tmp/charcount-sway-XXXXXX)
as_user=()
if [ "$(id -u)" -eq 0 ]; then
    chown nobody:nogroup "$runtime"
    as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
printf 'output HEADLESS-1 resolution 1280x1024\n# Windows at their own size, as on a desktop that does not tile them.\nfor_window [app_id=".*"] floating enable\n' > "$runtime/config"
chmod 644 "$runtime/config"

pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$runtime"
}
trap cleanup EXIT

env -u DISPLAY XDG_RUNTIME_DIR="$runtime" HOME="$runtime" WLR_BACKENDS=headless \
    WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman "${as_user[@]}" sway -c "$runtime/config" \
    > "$runtime/sway.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
    [ -S "$runtime/wayland-1" ] && break
    sleep 0.1
done
[ -S "$runtime/wayland-1" ] || { cat "$runtime/sway.log" >&2; echo "sway did not start" >&2; exit 1; }

export WAYLAND_DISPLAY="$runtime/wayland-1"
unset DISPLAY
wtype -s 86400000 &
pids+=($!)
"$@"
