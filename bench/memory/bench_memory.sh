#!/usr/bin/env bash
# The client's start-up and weight. Under a virtual X server it times, from start to a window on
# screen, a minimal Widgets window and a minimal web-view window (the floors, built in bench/floor)
# and the client's login window; then starts the local service with its bots, logs in, and weighs
# the proportional memory (PSS) of the client's whole process tree, the web engine's helpers
# included, at the login window and on the busy street, by process. Medians of the runs.
#
#   bench/memory/bench_memory.sh [program folder, default build/bin] [runs, default 3]
#
# Weighs the street once more with the music switched off, to show the music's share, and ends
# with the music's level beside the media pipeline's (bench/music/bench_music_level.sh;
# VELKO_BENCH_LEVEL=0 leaves it out).
#
# Needs Xvfb, xdotool, xev (packages xvfb, xdotool, x11-utils); pulseaudio and pulseaudio-utils to
# play the music into a null sink, sox for its level. Prints figures; never fails on a
# goal. A window counts as on screen when the X server maps it (xev's MapNotify, time-stamped as it
# comes: starting xdotool takes longer than a small program's start-up).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
bin=$(cd "${1:-$here/build/bin}" && pwd)
floors=$(cd "$bin/../bench" 2>/dev/null && pwd || true)
runs=${2:-3}
goal_street_mb=170
goal_login_s=0.35
goal_login_ratio=0.3

if [ -z "${VELKO_BENCH_DISPLAY:-}" ]; then
    exec env VELKO_BENCH_DISPLAY=1 xvfb-run -a -s "-screen 0 1280x900x24 -nolisten tcp" "$0" "$bin" "$runs"
fi

work=$(mktemp -d)
server_pid=""
client_pid=""
watch_pids=""
cleanup() {
    [ -n "$client_pid" ] && kill "$client_pid" 2>/dev/null || true
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
    [ -n "$watch_pids" ] && kill $watch_pids 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

export HOME=$work/home XDG_CONFIG_HOME=$work/home/config XDG_DATA_HOME=$work/home/data
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"

# The street's music needs somewhere to play: a private sound server with a null sink, when
# pulseaudio is installed (its socket in our folder, whatever the desktop runs).
sound_server=""
if command -v pulseaudio >/dev/null && command -v pactl >/dev/null; then
    export XDG_RUNTIME_DIR=$work/run
    mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
    unset PULSE_SERVER PULSE_SINK
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --log-target=file:"$work/pulse.log" \
        --load="module-native-protocol-unix" --load="module-null-sink sink_name=bench" &
    sound_server=$!
    watch_pids="$watch_pids $sound_server"
    for _ in $(seq 100); do
        pactl info >/dev/null 2>&1 && break
        sleep 0.1
    done
fi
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

# What a process of the tree is: the program itself, or the web engine's helper by its type (a
# renderer forked from a zygote keeps the zygote's command line).
kind() {
    local args parent
    args=$(tr '\0' ' ' <"/proc/$1/cmdline" 2>/dev/null || true)
    parent=$(ps -o ppid= -p "$1" 2>/dev/null | tr -d ' ')
    case "$args" in
    *--type=zygote*)
        if tr '\0' ' ' <"/proc/$parent/cmdline" 2>/dev/null | grep -q -- --type=zygote; then
            echo "web renderer"
        else
            echo "web zygote"
        fi
        ;;
    *--type=renderer*) echo "web renderer" ;;
    *--type=gpu-process*) echo "web gpu" ;;
    *--type=utility*) echo "web utility" ;;
    *--type=*) echo "web other" ;;
    *) basename "${args%% *}" ;;
    esac
}

# Proportional memory of a process tree in kB, one "kind kB" line a process; shared pages count
# once across the whole tree.
pss_by_process() {
    local pid kb
    for pid in $(tree "$1"); do
        kb=$(awk '/^Pss:/ {print $2}' "/proc/$pid/smaps_rollup" 2>/dev/null || true)
        [ -n "$kb" ] && echo "$(kind "$pid")|$kb"
    done
}

window() {
    { xdotool search --onlyvisible --name "$1" 2>/dev/null || true; } | tail -n 1
}

# Every window the X server maps, with the time it was told.
stdbuf -oL xev -root -event substructure |
    while IFS= read -r line; do
        # The event's first line comes as it happens; the mapped window is named on the next.
        case $line in
        *MapNotify*) at=$EPOCHREALTIME ;;
        *"window "*", override"*) [ -n "${at:-}" ] && echo "$at ${line##*window }" && at="" ;;
        esac
    done >"$work/maps" &
watch_pids="$watch_pids $! $(pgrep -P $$ -x xev || true)"
sleep 0.5

# When the window named $1 was first mapped after $2 (seconds since the epoch), or nothing.
mapped_after() {
    local at id
    while read -r at id; do
        id=${id%%,*}
        if awk "BEGIN { exit !($at > $2) }" &&
            xprop -id "$id" WM_NAME 2>/dev/null | grep -q "= \"$1\"$"; then
            echo "$at"
            return
        fi
    done <"$work/maps"
}

now() { echo "$EPOCHREALTIME"; }
calc() { awk "BEGIN { print $1 }"; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Seconds from starting a program (the rest of the line) to its window named $1 on screen.
time_to_window() {
    local title=$1 start shown=""
    shift
    start=$(now)
    "$@" 2>>"$work/floor.log" &
    local pid=$!
    for _ in $(seq 300); do
        sleep 0.05
        shown=$(mapped_after "$title" "$start")
        [ -n "$shown" ] && break
    done
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    [ -n "$shown" ] || { echo "no window $title" >&2; return 1; }
    calc "$shown - $start"
}

widgets_s=()
webview_s=()
for run in $(seq "$runs"); do
    if [ -x "$floors/bench_floor_widgets" ]; then
        widgets_s+=("$(time_to_window floor-widgets "$floors/bench_floor_widgets" floor-widgets)")
    fi
    if [ -x "$floors/bench_floor_webview" ]; then
        webview_s+=("$(time_to_window floor-webview "$floors/bench_floor_webview" floor-webview \
            "${site}zelvanew/velko_notice.php")")
    fi
done

login_s=()
login_kb=()
street_kb=()
quiet_kb=()
: >"$work/login.pss"
: >"$work/street.pss"
: >"$work/quiet.pss"
# Each run goes to the street twice: with the music on (the option's default), and with it off.
for run in $(seq "$runs"); do
    for music in on off; do
        rm -rf "$XDG_CONFIG_HOME/Velko"
        if [ "$music" = off ]; then
            mkdir -p "$XDG_CONFIG_HOME/Velko"
            printf '[Position]\n2=0\n' >"$XDG_CONFIG_HOME/Velko/Velko.conf"
        fi
        start=$(now)
        "$bin/velko" --site-url "$site" 2>"$work/client.log" &
        client_pid=$!
        login=""
        shown=""
        for _ in $(seq 300); do
            sleep 0.05
            shown=$(mapped_after 벨코 "$start")
            [ -n "$shown" ] && login=$(window '^벨코$')
            [ -n "$login" ] && break
        done
        [ -n "$login" ] || { echo "no login window" >&2; cat "$work/client.log" >&2; exit 1; }
        # The notice page loads after the window shows; give it time before weighing.
        sleep 4
        if [ "$music" = on ]; then
            pss_by_process "$client_pid" | sed "s/^/$run|/" >>"$work/login.pss"
            # What of the music is loaded before the street: nothing, it should be.
            grep -o -E 'lib(fluidsynth|gst[a-z]*)[^ ]*\.so[.0-9]*' "/proc/$client_pid/maps" 2>/dev/null |
                sort -u >"$work/login-music-libraries" || true
        fi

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
        # The bots walk and talk meanwhile; the street's music plays (or not).
        sleep 8
        if [ "$music" = on ]; then
            pss_by_process "$client_pid" | sed "s/^/$run|/" >>"$work/street.pss"
            seconds=$(calc "$shown - $start")
            login_s+=("$seconds")
            login_kb+=("$(awk -F'|' -v r="$run" '$1 == r { t += $3 } END { print t }' "$work/login.pss")")
            street_kb+=("$(awk -F'|' -v r="$run" '$1 == r { t += $3 } END { print t }' "$work/street.pss")")
        else
            pss_by_process "$client_pid" | sed "s/^/$run|/" >>"$work/quiet.pss"
            quiet_kb+=("$(awk -F'|' -v r="$run" '$1 == r { t += $3 } END { print t }' "$work/quiet.pss")")
        fi

        kill "$client_pid" 2>/dev/null || true
        wait "$client_pid" 2>/dev/null || true
        client_pid=""
    done
    printf 'run %d: login window after %.3f s, %d MB at the login window, %d MB on the street (%d MB with the music off)\n' \
        "$run" "${login_s[-1]}" $((${login_kb[-1]} / 1024)) $((${street_kb[-1]} / 1024)) $((${quiet_kb[-1]} / 1024))
done

# One line a kind of process: its median over the runs (summed within a run), and how many.
breakdown() {
    awk -F'|' '{ kb[$1 "|" $2] += $3; n[$1 "|" $2]++; kinds[$2] = 1; runs[$1] = 1 }
        END {
            for (k in kinds) {
                m = 0
                for (r in runs) {
                    x = kb[r "|" k] + 0
                    c = n[r "|" k] + 0
                    for (i = ++m; i > 1 && v[i - 1] > x; i--) v[i] = v[i - 1]
                    v[i] = x
                }
                printf "    %-16s %6.1f MB  (%d process%s)\n", k, v[int((m + 1) / 2)] / 1024, c, c == 1 ? "" : "es"
                delete v
            }
        }' "$1" | sort -k1,1
}

client=$(median "${login_s[@]}")
echo
echo "medians of $runs runs; load average $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
if [ ${#widgets_s[@]} -gt 0 ]; then
    printf 'minimal Widgets window    %6.3f s\n' "$(median "${widgets_s[@]}")"
fi
if [ ${#webview_s[@]} -gt 0 ]; then
    webview=$(median "${webview_s[@]}")
    printf 'minimal web-view window   %6.3f s\n' "$webview"
fi
printf 'client to login window    %6.3f s   goal %.2f s   ratio %.2f' "$client" "$goal_login_s" \
    "$(calc "$client / $goal_login_s")"
if [ -n "${webview:-}" ]; then
    printf '   to the web-view floor %.2f (goal %.1f)' "$(calc "$client / $webview")" "$goal_login_ratio"
fi
echo
login_mb=$(calc "$(median "${login_kb[@]}") / 1024")
street_mb=$(calc "$(median "${street_kb[@]}") / 1024")
printf 'PSS at the login window   %6.1f MB  (notice page loaded)\n' "$login_mb"
music_libraries=$(tr '\n' ' ' <"$work/login-music-libraries" | sed 's/ $//')
printf '    music libraries loaded at the login window: %s\n' "${music_libraries:-none}"
breakdown "$work/login.pss"
printf 'PSS on the busy street    %6.1f MB  goal %d MB  ratio %.2f\n' "$street_mb" "$goal_street_mb" \
    "$(calc "$street_mb / $goal_street_mb")"
breakdown "$work/street.pss"
quiet_mb=$(calc "$(median "${quiet_kb[@]}") / 1024")
printf 'PSS, music off            %6.1f MB  the music costs %.1f MB\n' "$quiet_mb" "$(calc "$street_mb - $quiet_mb")"
breakdown "$work/quiet.pss"
if [ -z "$sound_server" ]; then
    echo "(no sound server: the music had no device and stayed silent; install pulseaudio to weigh it playing)"
fi
if [ "${VELKO_BENCH_LEVEL:-1}" != 0 ]; then
    # The level part runs a sound server of its own.
    if [ -n "$sound_server" ]; then
        kill "$sound_server" 2>/dev/null || true
        wait "$sound_server" 2>/dev/null || true
    fi
    echo
    "$here/bench/music/bench_music_level.sh" "$bin"
fi
