#!/usr/bin/env bash
# One command for a newcomer: install what is missing, build, and start Parlavox.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
exec "${PARLAVOX_BUILD_DIR:-$root/build}/bin/parlavox"
