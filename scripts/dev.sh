#!/usr/bin/env bash
# Installs what is missing, builds, then runs the client against the local service (run), every
# test and then the packages' checks (test), the packages alone (package), or the deeper check
# (check): every test built with AddressSanitizer and UndefinedBehaviorSanitizer, then a short run
# of every fuzz target. "start" runs what is built, installing and building nothing. Works as root
# or as a user with sudo on Debian 12.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${VELKO_BUILD_DIR:-$here/build}

packages=(
    g++ cmake ninja-build pkg-config
    qt6-base-dev qt6-multimedia-dev qt6-webengine-dev
    libgl-dev libssl-dev
    gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad libfluidsynth-dev timgm6mb-soundfont
    fonts-nanum fonts-baekmuk fonts-dejavu-core
    xvfb xauth xdotool imagemagick curl openssl
    ccache libsodium-dev nettle-dev dbus-daemon qt6-base-private-dev
    desktop-file-utils appstream lintian dpkg-dev fakeroot file devscripts
    weston qt6-wayland
    qt6-translations-l10n
)
check_packages=(clang libclang-rt-14-dev)

install_missing() {
    local missing=()
    for p in "${packages[@]}" "$@"; do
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

# The compiler cache makes a second build of the same sources (another clone, the sanitizer
# build after an edit) cheap; paths are taken relative to the build folder, and the folder a
# build runs in is left out of the cache's key so that another clone hits it too.
export CCACHE_BASEDIR=$here
export CCACHE_NOHASHDIR=true
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

configure() {
    local dir=$1
    shift
    local werror=OFF
    [ "${CI:-}" = "true" ] && werror=ON
    cmake -S "$here" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELKO_WERROR="$werror" \
        "${launcher[@]}" "$@" >/dev/null
}

configure_and_build() {
    configure "$build" -DVELKO_BUILD_TESTS=ON -DVELKO_BUILD_BENCH=ON
    cmake --build "$build" -j"$(nproc)" "$@"
}

# What run started, stopped on every way out: the client closed or killed, Ctrl+C, the terminal
# gone. Globals, as the exit trap runs after run() has returned.
server_pid=""
client_pid=""
ready=""
installation=""

# Asks a process to end, and makes it after a few seconds.
stop_pid() {
    local pid=$1
    kill "$pid" 2>/dev/null || return 0
    for _ in $(seq 50); do
        # Gone, or ended and only waiting to be reaped.
        grep -qs '^State:[[:space:]]*[^Z]' "/proc/$pid/status" || break
        sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}

# The programs running from a folder (the client and updater that replace each other there).
pids_in() {
    local exe
    for exe in /proc/[0-9]*/exe; do
        case "$(readlink "$exe" 2>/dev/null)" in
        "$1"/*) exe=${exe#/proc/}; echo "${exe%/exe}" ;;
        esac
    done
}

stop_started() {
    [ -n "$client_pid" ] && stop_pid "$client_pid"
    if [ -n "$installation" ]; then
        local pid
        for pid in $(pids_in "$installation"); do stop_pid "$pid"; done
        rm -rf "$installation"
    fi
    [ -n "$server_pid" ] && stop_pid "$server_pid"
    [ -n "$ready" ] && rm -f "$ready"
    return 0
}

run() {
    local bin="$build/bin"
    local client="$bin/velko"
    local args=("$@")
    trap stop_started EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
    trap 'exit 129' HUP
    if [ -x "$bin/velko-localserver" ]; then
        # The local service on free ports; the client is pointed at the site it names.
        ready=$(mktemp)
        local service=(--bots --web-port 0 --chat-port 0)
        if [ "${VELKO_UPDATE_FIRST:-}" = 1 ]; then
            # The client runs from a copy of the installation the build lays out (the folder the
            # service offers for updating by default), which the service calls old until the updater
            # has fetched the signed list once: client -> Update -> client, the client's file dated
            # back so that it is fetched anew.
            local laid_out="$build/installation/lib/velko"
            [ -x "$laid_out/Update" ] || { echo "no installation laid out in $laid_out" >&2; exit 1; }
            installation=$(mktemp -d)
            cp -a "$laid_out/." "$installation/"
            touch -d 2001-01-01 "$installation/velko"
            service+=(--old-version-until-update)
            client="$installation/velko"
        fi
        "$bin/velko-localserver" "${service[@]}" >"$ready" &
        server_pid=$!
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
        # The service signs its update list; the client hands the key on to the updater, which
        # then takes only a list signed with it.
        local pubkey
        pubkey=$(sed -n 's/.* pubkey=\([^ ]*\).*/\1/p' "$ready")
        if [ -n "$pubkey" ]; then
            export VELKO_UPDATE_PUBKEY="$pubkey"
        fi
    fi
    if [ "$(id -u)" -eq 0 ]; then
        export QTWEBENGINE_DISABLE_SANDBOX=1
    fi
    # In the background and waited for, so a signal to this script is acted on at once.
    if [ -n "$installation" ]; then
        # The updater and the client it starts again outlive the first client; they inherit its
        # output, so the pipe ends when the last of them does.
        "$client" "${args[@]}" | cat &
    else
        "$client" "${args[@]}" &
    fi
    client_pid=$!
    local status=0
    wait "$client_pid" || status=$?
    client_pid=""
    return "$status"
}

test_all() {
    (cd "$build" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure --timeout 600)
}

# The packages as they ship: a Release build of the programs alone in their own folder, packed,
# then checked as a distribution would check them (lintian at every level down to its pedantic
# findings, each one a failure but those packaging/lintian-overrides lets pass with a reason, and
# Debian's hardening of every program in the .deb and the portable archive).
packages_checked() {
    local dir=${VELKO_PACKAGE_DIR:-$here/build-release}
    configure "$dir" -DCMAKE_BUILD_TYPE=Release -DVELKO_BUILD_TESTS=OFF -DVELKO_BUILD_BENCH=OFF \
        -DVELKO_BUILD_SERVER=OFF
    cmake --build "$dir" -j"$(nproc)"
    rm -f "$dir"/*.deb "$dir"/*.tar.gz
    (cd "$dir" && cpack -G "DEB;TGZ" >/dev/null)
    local deb archive unpacked
    deb=$(ls "$dir"/*.deb)
    archive=$(ls "$dir"/*.tar.gz)
    unpacked=$(mktemp -d)
    dpkg-deb -x "$deb" "$unpacked/deb"
    mkdir "$unpacked/tgz"
    tar -xzf "$archive" -C "$unpacked/tgz"
    local status=0
    echo "== lintian --pedantic $(basename "$deb")"
    lintian --pedantic --display-info --fail-on error,warning,info,pedantic "$deb" || status=1
    # The fortify and control-flow checks cannot pass on Debian 12 whatever the flags (see
    # tst_install, which checks both its own way on the same build options).
    echo "== hardening"
    hardening-check --quiet --nofortify --nocfprotection "$unpacked"/deb/usr/lib/velko/velko \
        "$unpacked"/tgz/*/velko "$unpacked"/tgz/*/Update || status=1
    rm -rf "$unpacked"
    [ "$status" -eq 0 ] && echo "packages: $(basename "$deb") $(basename "$archive") passed"
    return "$status"
}

# Every test suite with the sanitizers: any report fails the run. The web engine's own code mixes
# sized and unsized deletes, which the size check would report on every page; it is left out.
sanitized_tests() {
    local dir=${VELKO_CHECK_DIR:-$here/build-check}
    configure "$dir" -DVELKO_SANITIZE=ON -DVELKO_BUILD_TESTS=ON -DVELKO_BUILD_BENCH=OFF
    cmake --build "$dir" -j"$(nproc)"
    (cd "$dir" && env \
        ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:new_delete_type_mismatch=0 \
        LSAN_OPTIONS="suppressions=$here/scripts/lsan.supp:print_suppressions=0" \
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        QT_QPA_PLATFORM=offscreen ctest --output-on-failure --timeout 900)
}

# Every fuzz target for a fixed time on its seed corpus (new inputs go to a scratch folder, so the
# checked-in corpus stays as it is).
fuzz_briefly() {
    local dir=${VELKO_FUZZ_DIR:-$here/build-fuzz}
    local seconds=${VELKO_FUZZ_SECONDS:-30}
    CXX=clang++ configure "$dir" -DVELKO_BUILD_FUZZ=ON -DVELKO_BUILD_TESTS=OFF
    cmake --build "$dir" -j"$(nproc)" --target fuzzers
    local scratch
    scratch=$(mktemp -d)
    local target name
    for target in "$dir"/fuzzers/fuzz_*; do
        name=$(basename "$target")
        mkdir -p "$scratch/$name"
        echo "== $name: ${seconds} s"
        if ! "$target" -max_total_time="$seconds" -print_final_stats=1 "$scratch/$name" \
            "$here/fuzz/corpus/${name#fuzz_}" >"$scratch/$name.log" 2>&1; then
            tail -60 "$scratch/$name.log" >&2
            echo "$name found a fault" >&2
            return 1
        fi
        grep -E '^(#[0-9]+ +DONE|stat::number_of_executed_units)' "$scratch/$name.log" || true
    done
    rm -rf "$scratch"
}

command=${1:-}
[ $# -gt 0 ] && shift
case "$command" in
run)
    install_missing
    configure_and_build --target velko velko-localserver velko-street velko-installation
    run "$@"
    ;;
start)
    # What run starts, as last built: no installing, no building.
    run "$@"
    ;;
test)
    install_missing
    configure_and_build
    test_all
    packages_checked
    ;;
package)
    install_missing
    packages_checked
    ;;
check)
    install_missing "${check_packages[@]}"
    sanitized_tests
    fuzz_briefly
    ;;
*)
    echo "usage: $0 run [client options] | start [client options] | test | package | check" >&2
    exit 2
    ;;
esac
