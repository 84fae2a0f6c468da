#!/usr/bin/env bash
# Is the street's music still heard as before? One tune of the street, at the street's volume,
# played into the null sink of a private sound server and recorded from its monitor: through the
# street's music player (the synthesizer) and through Qt's media pipeline with its MIDI decoder
# (the reference, measured in the same run). Prints both RMS levels and their difference beside
# the goal (within 6 dB).
#
#   bench/music/bench_music_level.sh [program folder, default build/bin] [seconds, default 8]
#
# Needs pulseaudio, pulseaudio-utils (parec) and sox; without them it says so and ends with 0.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
bin=$(cd "${1:-$here/build/bin}" && pwd)
player=$bin/../bench/bench_music_play
seconds=${2:-8}
volume=50
goal_db=6

for tool in pulseaudio pactl parec sox; do
    if ! command -v "$tool" >/dev/null; then
        echo "music level: skipped, $tool is missing (packages pulseaudio, pulseaudio-utils, sox)"
        exit 0
    fi
done
[ -x "$player" ] || { echo "music level: skipped, $player is not built (-DVELKO_BUILD_BENCH=ON)"; exit 0; }
tune=$(find "$bin/Street/W/Bks" -name 'b-*.mid' 2>/dev/null | sort | head -n 1)
[ -n "$tune" ] || { echo "music level: skipped, no tune in $bin/Street/W/Bks"; exit 0; }

work=$(mktemp -d)
server_pid=""
cleanup() {
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# A sound server of our own, whatever the desktop runs: its socket lives in our folder.
export HOME=$work/home XDG_RUNTIME_DIR=$work/run XDG_CONFIG_HOME=$work/home/config
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME"
chmod 700 "$XDG_RUNTIME_DIR"
unset PULSE_SERVER PULSE_SINK
pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --log-target=file:"$work/pulse.log" \
    --load="module-native-protocol-unix" \
    --load="module-null-sink sink_name=bench rate=44100 channels=2" &
server_pid=$!
for _ in $(seq 100); do
    pactl info >/dev/null 2>&1 && break
    sleep 0.1
done
pactl info >/dev/null 2>&1 || { echo "music level: skipped, the private sound server did not start:"; tail -n 3 "$work/pulse.log"; exit 0; }
pactl set-default-sink bench

# dBFS of what the route played: from its first sound, for the given seconds.
level() {
    local route=$1 raw=$work/$1.raw rec
    parec -d bench.monitor --format=s16le --rate=44100 --channels=2 --raw >"$raw" &
    rec=$!
    sleep 0.3
    "$player" "$route" "$tune" "$volume" $((seconds + 4)) 2>>"$work/$route.log" || true
    kill "$rec" 2>/dev/null || true
    wait "$rec" 2>/dev/null || true
    sox -t raw -r 44100 -e signed -b 16 -c 2 "$raw" -n silence 1 0.02 0.05% trim 0 "$seconds" stat 2>&1 |
        awk '/^RMS +amplitude/ { if ($3 > 0) printf "%.1f\n", 20 * log(($3 + 0)) / log(10); else print "silent" }'
}

street=$(level synth)
reference=$(level pipeline)
tune_name=$(basename "$tune")
printf 'music level of %s at volume %d, %d s from the first sound:\n' "$tune_name" "$volume" "$seconds"
printf '  street player (synthesizer)   %s dBFS\n' "${street:-silent}"
printf '  reference (media pipeline)    %s dBFS\n' "${reference:-silent}"
case "$street$reference" in
*silent* | "")
    echo "  no comparison: a route stayed silent (the reference needs gstreamer1.0-plugins-bad)"
    ;;
*)
    awk -v s="$street" -v r="$reference" -v g="$goal_db" 'BEGIN {
        d = s - r; a = d < 0 ? -d : d
        printf "  difference %+.1f dB   goal within %d dB   ratio %.2f\n", d, g, a / g }'
    ;;
esac
