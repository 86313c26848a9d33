#!/usr/bin/env bash
# Sets everything up, builds, and fits the example data with Vellicor's NUTS
# sampler (or PROGRAM=Ombrask), starting from the example's true values. The
# draws go to BUILD_DIR/example-output.csv, Ombrask's to
# BUILD_DIR/example-output-Ombrask.csv.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
PROGRAM=${PROGRAM:-Vellicor}
export BUILD_DIR

bash "$ROOT/scripts/build.sh" --target "$PROGRAM"
output="$BUILD_DIR/example-output.csv"
[ "$PROGRAM" = Vellicor ] || output="$BUILD_DIR/example-output-$PROGRAM.csv"
"$BUILD_DIR/bin/$PROGRAM" sample \
  data file="$ROOT/examples/example.data.json" \
  init="$ROOT/examples/example.truth.json" \
  random seed=20261222 \
  output file="$output"
echo "Draws written to $output"
