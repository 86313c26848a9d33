#!/usr/bin/env bash
# Installs the dependencies, then configures and builds into BUILD_DIR (default
# build/). A Stan translation unit needs up to 2.3 GB, so the number of parallel
# jobs is bounded by memory as well as by cores. SANITIZE=ON makes the
# sanitizer build, whose units need UNIT_MEMORY_MB each (scripts/test-sanitize.sh).
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
SANITIZE=${SANITIZE:-OFF}
UNIT_MEMORY_MB=${UNIT_MEMORY_MB:-2500}

bash "$ROOT/scripts/install-deps.sh"

export BUILD_JOBS=${BUILD_JOBS:-$(bash "$ROOT/scripts/parallel-jobs.sh" "$UNIT_MEMORY_MB")}

cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DSANITIZE="$SANITIZE"
cmake --build "$BUILD_DIR" -j "$BUILD_JOBS" "$@"
