#!/usr/bin/env bash
# Makes the street picture the AppStream metadata shows: the local service with its bots and the
# client as built, on a virtual display of their own; logs in as demo, lets the street fill with
# walking and talking, and keeps the client's main window as packaging/screenshots/street.png.
# Needs what scripts/dev.sh test installs, and a build (scripts/dev.sh run or test).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=${1:-$here/packaging/screenshots/street.png}

if [ -z "${VELKO_SCREENSHOT_DISPLAY:-}" ]; then
    # Again, inside a display of its own.
    exec env VELKO_SCREENSHOT_DISPLAY=1 xvfb-run -a -s "-screen 0 1280x900x24 -nolisten tcp" "$0" "$out"
fi

home=$(mktemp -d)
run_pid=""
finish() {
    if [ -n "$run_pid" ]; then
        kill "$run_pid" 2>/dev/null || true
        wait "$run_pid" 2>/dev/null || true
    fi
    rm -rf "$home"
}
trap finish EXIT

# A home of its own: no settings or chat records of the user's, the window where it first opens.
HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache \
    "$here/scripts/dev.sh" start >"$home/run.log" 2>&1 &
run_pid=$!

window() { xdotool search --onlyvisible --name "$1" 2>/dev/null | tail -n 1; }
wait_for() {
    local id=""
    for _ in $(seq 300); do
        id=$(window "$1")
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.1
    done
    return 1
}

login=$(wait_for '^벨코$') || { cat "$home/run.log" >&2; echo "the login window did not open" >&2; exit 1; }
sleep 2
eval "$(xdotool getwindowgeometry --shell "$login")"
xdotool mousemove $((X + 90)) $((Y + 154)) click 1
xdotool key ctrl+a type --delay 30 demo
xdotool key Return key ctrl+a type --delay 30 demo1234
xdotool key Return
street=$(wait_for '^Velko$') || { cat "$home/run.log" >&2; echo "the street did not open" >&2; exit 1; }

# The bots walk in and talk; a line of our own puts a bubble over the demo avatar.
sleep 4
eval "$(xdotool getwindowgeometry --shell "$street")"
xdotool mousemove $((X + 380)) $((Y + 360)) click 1
sleep 2
xdotool mousemove $((X + 100)) $((Y + 559)) click 1
xdotool type --delay 40 "안녕하세요! 버스 타러 갈 사람?" 2>/dev/null || xdotool type --delay 40 "Hello, street!"
xdotool key Return
xdotool mousemove $((X + 790)) $((Y + 560))
sleep 6

mkdir -p "$(dirname "$out")"
import -window "$street" -strip "$out"
echo "$out"
