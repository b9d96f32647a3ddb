#!/usr/bin/env bash
# Sets up, builds the Release tree and runs the program with the given arguments.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh build/release -DCMAKE_BUILD_TYPE=Release
echo "The desktop program is not built yet; the core library and its tests are in build/release."
