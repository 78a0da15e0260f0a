#!/bin/bash
# Starts a program on the current X display and prints the titles of its visible windows, one a
# line, a second after the first of them shows (or after 20 s), then stops it. A program that
# exits before is reported on standard error with its exit status.
#
# Usage: scripts/window-titles.sh LOG PROGRAM [ARG...]   (the program's output goes to LOG)
# Debian packages: xdotool.
set -u

log=$1
shift
"$@" > "$log" 2>&1 < /dev/null &
pid=$!

titles() {
    local window
    for window in $(xdotool search --all --onlyvisible --pid "$pid" --name '' 2> /dev/null); do
        xdotool getwindowname "$window"
    done
}

for _ in $(seq 200); do
    if ! kill -0 "$pid" 2> /dev/null; then
        wait "$pid"
        echo "exited with status $? before showing a window" >&2
        exit 1
    fi
    if [[ -n $(titles) ]]; then
        # Whatever else start-up shows, a failure box say, shows by now.
        sleep 1
        break
    fi
    sleep 0.1
done
titles
kill "$pid" 2> /dev/null
wait "$pid" 2> /dev/null
exit 0
