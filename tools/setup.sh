#!/usr/bin/env bash
# Installs what the build needs (Debian 12) and configures and builds one tree,
# or only the named target of it.
# Usage: tools/setup.sh [--target NAME] BUILD_DIR [cmake options...]
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(g++ cmake ninja-build libsdl2-dev libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev cc65 libpng-dev libdw-dev libunwind-dev pkg-config xvfb x11-apps lldb-14)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi

target=()
if [ "${1:-}" = --target ]; then
  target=(--target "$2")
  shift 2
fi
build_dir=$1
shift
cmake -S . -B "$build_dir" -G Ninja "$@"
cmake --build "$build_dir" "${target[@]}"
