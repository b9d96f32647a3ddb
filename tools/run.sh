#!/usr/bin/env bash
# Sets up the Release tree and builds the game's program alone (no tests or
# benchmarks), then runs it with the given arguments (a cartridge image path is
# taken relative to where you are).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/tools/setup.sh" --target orlandine build/release -DCMAKE_BUILD_TYPE=Release
exec "$root/build/release/orlandine" "$@"
