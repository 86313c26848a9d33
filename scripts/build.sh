#!/usr/bin/env bash
# Installs the dependencies, then configures and builds into BUILD_DIR (default
# build/). A Stan translation unit needs up to 2.3 GB, so the number of parallel
# jobs is bounded by memory as well as by cores.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build}

bash "$ROOT/scripts/install-deps.sh"

jobs() {
  local cores mem_kb by_memory
  cores=$(nproc)
  mem_kb=$(awk '/^MemAvailable:/ {print $2}' /proc/meminfo)
  by_memory=$(( mem_kb / (2500 * 1024) ))
  [ "$by_memory" -ge 1 ] || by_memory=1
  echo $(( cores < by_memory ? cores : by_memory ))
}
export BUILD_JOBS=${BUILD_JOBS:-$(jobs)}

cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release
cmake --build "$BUILD_DIR" -j "$BUILD_JOBS" "$@"
