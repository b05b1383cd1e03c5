#!/usr/bin/env bash
# One command for a newcomer: install what is missing, build the program, and start Parlavox with
# the given files. Only the program is built; scripts/test.sh builds the tests and benchmarks too.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PARLAVOX_BUILD_DIR:-$root/build}
"$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target parlavox
exec "$build/bin/parlavox" "$@"
