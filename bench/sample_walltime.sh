#!/usr/bin/env bash
# Wall time of one short sampling run per program (driver and model together),
# with a fixed seed and init, so runs can be compared across changes. Not a
# test: it checks nothing but the exit status.
#
#   bash bench/sample_walltime.sh            # builds nothing, uses $BUILD_DIR
#   NUM_WARMUP=500 NUM_SAMPLES=500 bash bench/sample_walltime.sh
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
NUM_WARMUP=${NUM_WARMUP:-200}
NUM_SAMPLES=${NUM_SAMPLES:-200}
PROGRAMS=${PROGRAMS:-"Vellicor Ombrask"}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf '%-10s %10s %12s %12s %12s\n' program wall_s warmup_s sampling_s gradient_s
for prog in $PROGRAMS; do
  bin="$BUILD_DIR/bin/$prog"
  [ -x "$bin" ] || { echo "missing $bin (build first)" >&2; exit 1; }
  start=$(date +%s%N)
  "$bin" sample num_warmup="$NUM_WARMUP" num_samples="$NUM_SAMPLES" \
    data file="$ROOT/examples/example.data.json" \
    init="$ROOT/examples/example.truth.json" \
    random seed=20240101 output file="$work/$prog.csv" refresh=0 \
    > "$work/$prog.log" 2>&1
  end=$(date +%s%N)
  wall=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", (b - a) / 1e9 }')
  warm=$(awk '/\(Warm-up\)/ { print $4 }' "$work/$prog.csv")
  samp=$(awk '/\(Sampling\)/ { print $2 }' "$work/$prog.csv")
  grad=$(awk '/^Gradient evaluation took/ { print $4; exit }' "$work/$prog.log")
  printf '%-10s %10s %12s %12s %12s\n' "$prog" "$wall" "$warm" "$samp" "$grad"
done
