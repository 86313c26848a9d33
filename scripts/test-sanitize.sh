#!/usr/bin/env bash
# Builds the whole test suite with AddressSanitizer (leak checking on) and
# UndefinedBehaviorSanitizer into BUILD_DIR (default build-sanitize/) and runs
# it. The binaries carry their sanitizer options and the LeakSanitizer
# suppressions (tests/sanitizer/): any report ends the process with status 86,
# which fails its test, in the programs the e2e tests run as well.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build-sanitize}
export BUILD_DIR

# Under the sanitizers the heaviest unit (a model test) peaks at 2.6 GB to
# compile, and a test with its program at about 0.7 GB to run.
SANITIZE=ON UNIT_MEMORY_MB=3000 bash "$ROOT/scripts/build.sh"
cd "$BUILD_DIR"
ctest --output-on-failure -j "$(bash "$ROOT/scripts/parallel-jobs.sh" 800)"
