#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite without a display or a sound server.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PARLAVOX_BUILD_DIR:-$root/build}
"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$@"

export QT_QPA_PLATFORM=offscreen
started_pulse=""
stop_pulse() { [ -n "$started_pulse" ] && pulseaudio --kill 2>/dev/null || true; }
trap stop_pulse EXIT
if ! pactl info >/dev/null 2>&1; then
    # A private sound server with a null sink: the tests play real audio into it.
    pulseaudio --daemonize=yes --exit-idle-time=-1 -n \
        --load=module-null-sink --load=module-native-protocol-unix 2>/dev/null
    started_pulse=yes
    for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
fi

# Each test has a settings folder of its own (XDG_CONFIG_HOME), which also hides where the sound
# server announces itself: name the server and its cookie explicitly.
server=$(pactl info 2>/dev/null | sed -n 's/^Server String: //p')
case "$server" in
    /*) export PULSE_SERVER="unix:$server" ;;
    ?*) export PULSE_SERVER="$server" ;;
esac
cookie="${XDG_CONFIG_HOME:-$HOME/.config}/pulse/cookie"
[ -f "$cookie" ] && export PULSE_COOKIE="$cookie"

cd "$build"
ctest --output-on-failure --timeout 900
