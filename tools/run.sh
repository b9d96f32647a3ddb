#!/usr/bin/env bash
# Sets up and builds the Release tree, then runs the game with the given
# arguments (a cartridge image path is taken relative to where you are).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/tools/setup.sh" build/release -DCMAKE_BUILD_TYPE=Release
exec "$root/build/release/orlandine" "$@"
