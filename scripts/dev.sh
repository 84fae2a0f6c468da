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
    desktop-file-utils appstream lintian dpkg-dev fakeroot file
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
    cmake --build "$build" -j"$(nproc)" "$@"
}

run() {
    local bin="$build/bin"
    local server_pid=""
    local args=("$@")
    if [ -x "$bin/velko-localserver" ]; then
        # The local service on free ports; the client is pointed at the site it names.
        local ready
        ready=$(mktemp)
        "$bin/velko-localserver" --bots --web-port 0 --chat-port 0 >"$ready" &
        server_pid=$!
        trap '[ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true; rm -f "$ready"' EXIT
        local site=""
        for _ in $(seq 100); do
            site=$(sed -n 's/.* site=\([^ ]*\).*/\1/p' "$ready")
            [ -n "$site" ] && break
            kill -0 "$server_pid" 2>/dev/null || { echo "the local service did not start" >&2; exit 1; }
            sleep 0.1
        done
        [ -n "$site" ] || { echo "the local service did not answer" >&2; exit 1; }
        echo "Local service at $site (log in as demo / demo1234)"
        args=(--site-url "$site" "${args[@]}")
    fi
    if [ "$(id -u)" -eq 0 ]; then
        export QTWEBENGINE_DISABLE_SANDBOX=1
    fi
    "$bin/velko" "${args[@]}"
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
    configure_and_build --target velko velko-localserver velko-street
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
