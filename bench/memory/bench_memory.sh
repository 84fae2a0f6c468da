#!/usr/bin/env bash
# The client's weight and start-up: starts the local service with its bots and the client under a
# virtual X server, logs in, and prints the proportional memory (PSS) of the client's whole process
# tree (the web engine's helpers included) at the login window and on the busy street, and the time
# from start to the login window.
#
#   bench/memory/bench_memory.sh [program folder, default build/bin] [runs, default 3]
#
# Needs Xvfb, xdotool (packages xvfb, xdotool). Prints figures; never fails on a goal.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
bin=$(cd "${1:-$here/build/bin}" && pwd)
runs=${2:-3}
goal_street_mb=200
goal_login_s=0.5

if [ -z "${VELKO_BENCH_DISPLAY:-}" ]; then
    exec env VELKO_BENCH_DISPLAY=1 xvfb-run -a -s "-screen 0 1280x900x24 -nolisten tcp" "$0" "$bin" "$runs"
fi

work=$(mktemp -d)
server_pid=""
client_pid=""
cleanup() {
    [ -n "$client_pid" ] && kill "$client_pid" 2>/dev/null || true
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

export HOME=$work/home XDG_CONFIG_HOME=$work/home/config XDG_DATA_HOME=$work/home/data
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1
unset QT_QPA_PLATFORM

"$bin/velko-localserver" --bots --web-port 0 --chat-port 0 --data "$work/service" --street "$bin/Street" \
    >"$work/ready" &
server_pid=$!
site=""
for _ in $(seq 150); do
    site=$(sed -n 's/.* site=\([^ ]*\).*/\1/p' "$work/ready")
    [ -n "$site" ] && break
    sleep 0.1
done
[ -n "$site" ] || { echo "the local service did not start" >&2; exit 1; }

# The process and every descendant, one id a line.
tree() {
    echo "$1"
    local child
    for child in $(ps -o pid= --ppid "$1" 2>/dev/null); do
        tree "$child"
    done
}

# Proportional memory of a process tree in kB: shared pages count once across the whole tree.
pss_kb() {
    local total=0 pid kb
    for pid in $(tree "$1"); do
        kb=$(awk '/^Pss:/ {print $2}' "/proc/$pid/smaps_rollup" 2>/dev/null || true)
        total=$((total + ${kb:-0}))
    done
    echo "$total"
}

window() {
    { xdotool search --onlyvisible --name "$1" 2>/dev/null || true; } | tail -n 1
}

now() { date +%s.%N; }
calc() { awk "BEGIN { print $1 }"; }

login_total=0
login_kb_total=0
street_kb_total=0
for run in $(seq "$runs"); do
    rm -rf "$XDG_CONFIG_HOME/Velko"
    start=$(now)
    "$bin/velko" --site-url "$site" 2>"$work/client.log" &
    client_pid=$!
    login=""
    for _ in $(seq 1500); do
        login=$(window '^벨코$')
        [ -n "$login" ] && break
        sleep 0.01
    done
    shown=$(now)
    [ -n "$login" ] || { echo "no login window" >&2; cat "$work/client.log" >&2; exit 1; }
    # The notice page loads after the window shows; give it time before weighing.
    sleep 3
    login_kb=$(pss_kb "$client_pid")

    eval "$(xdotool getwindowgeometry --shell "$login")"
    street=""
    for _ in 1 2 3 4; do
        xdotool mousemove $((X + 90)) $((Y + 154)) click 1
        sleep 0.3
        xdotool key ctrl+a type --delay 20 demo
        xdotool key Return ctrl+a type --delay 20 demo1234
        xdotool key Return
        for _ in $(seq 50); do
            street=$(window '^Velko$')
            [ -n "$street" ] && break
            sleep 0.2
        done
        [ -n "$street" ] && break
    done
    [ -n "$street" ] || { echo "the street did not show" >&2; exit 1; }
    # The bots walk and talk meanwhile.
    sleep 8
    street_kb=$(pss_kb "$client_pid")

    seconds=$(calc "$shown - $start")
    printf 'run %d: login window after %.3f s, %d MB at the login window, %d MB on the street\n' \
        "$run" "$seconds" $((login_kb / 1024)) $((street_kb / 1024))
    login_total=$(calc "$login_total + $seconds")
    login_kb_total=$((login_kb_total + login_kb))
    street_kb_total=$((street_kb_total + street_kb))

    kill "$client_pid" 2>/dev/null || true
    wait "$client_pid" 2>/dev/null || true
    client_pid=""
done

login_s=$(calc "$login_total / $runs")
login_mb=$((login_kb_total / runs / 1024))
street_mb=$((street_kb_total / runs / 1024))
echo
printf 'start to login window     %6.3f s   goal %.1f s   ratio %.2f\n' "$login_s" "$goal_login_s" \
    "$(calc "$login_s / $goal_login_s")"
printf 'PSS at the login window   %6d MB  (the notice page still loaded; the reference)\n' "$login_mb"
printf 'PSS on the busy street    %6d MB  goal %d MB  ratio %.2f   street/login %.2f\n' "$street_mb" \
    "$goal_street_mb" "$(calc "$street_mb / $goal_street_mb")" "$(calc "$street_mb / $login_mb")"
