#!/usr/bin/env bash
# Sets up, then builds and runs every test in a Release tree and in an
# AddressSanitizer + UndefinedBehaviorSanitizer tree.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

tools/setup.sh build/release -DCMAKE_BUILD_TYPE=Release
ctest --test-dir build/release --output-on-failure -j "$jobs"

# Line tables are all a sanitizer report needs; full debug information
# would cost a sixth of this tree's build.
tools/setup.sh build/asan -DCMAKE_BUILD_TYPE=Debug -DTARVIX_SANITIZE=ON -DTARVIX_BENCH=OFF \
  -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1
ctest --test-dir build/asan --output-on-failure -j "$jobs"
