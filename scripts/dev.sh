#!/usr/bin/env bash
# Installs what is missing, builds, then runs the client against the local service (run) or every
# test (test). Works as root or as a user with sudo on Debian 12.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${VELKO_BUILD_DIR:-$here/build}

packages=(
    g++ cmake ninja-build pkg-config
    qt6-base-dev qt6-multimedia-dev qt6-httpserver-dev qt6-websockets-dev qt6-webengine-dev
    libgl-dev
    gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad timgm6mb-soundfont
    fonts-nanum fonts-baekmuk
    xvfb xauth xdotool imagemagick
)

install_missing() {
    local missing=()
    for p in "${packages[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$p")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

configure_and_build() {
    local werror=OFF
    [ "${CI:-}" = "true" ] && werror=ON
    cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DVELKO_BUILD_TESTS=ON -DVELKO_BUILD_BENCH=ON -DVELKO_WERROR="$werror" >/dev/null
    cmake --build "$build" -- -j"$(nproc)"
}

run() {
    local bin="$build/bin"
    local server_pid=""
    if [ -x "$bin/velko-localserver" ]; then
        "$bin/velko-localserver" --bots &
        server_pid=$!
        trap '[ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true' EXIT
        sleep 0.5
    fi
    if [ "$(id -u)" -eq 0 ]; then
        export QTWEBENGINE_DISABLE_SANDBOX=1
    fi
    "$bin/velko" "$@"
}

test_all() {
    cd "$build"
    QT_QPA_PLATFORM=offscreen ctest --output-on-failure --timeout 600
}

command=${1:-}
[ $# -gt 0 ] && shift
case "$command" in
run)
    install_missing
    configure_and_build
    run "$@"
    ;;
test)
    install_missing
    configure_and_build
    test_all
    ;;
*)
    echo "usage: $0 run [client options] | test" >&2
    exit 2
    ;;
esac
