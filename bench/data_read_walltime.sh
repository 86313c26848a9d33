#!/usr/bin/env bash
# Wall time and peak memory of reading a large data file, JSON and R dump:
# the example data with one more variable of NUM_VALUES random numbers, read
# by a one-draw fixed_param run of Vellicor (the run itself takes
# milliseconds). Not a test: it checks nothing but the exit status.
#
#   bash bench/data_read_walltime.sh          # uses $BUILD_DIR
#   NUM_VALUES=1000000 bash bench/data_read_walltime.sh
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
NUM_VALUES=${NUM_VALUES:-10000000}
bin="$BUILD_DIR/bin/Vellicor"
[ -x "$bin" ] || { echo "missing $bin (build first)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

awk -v n="$NUM_VALUES" 'BEGIN { srand(1);
  for (i = 0; i < n; ++i) printf "%s%.17g", (i ? "," : ""), rand() }' \
  > "$work/values"
# The example JSON opens with "{": the new variable goes right after it.
{ printf '{"extra": ['; cat "$work/values"; printf '],'
  tail -c +2 "$ROOT/examples/example.data.json"; } > "$work/data.json"
{ printf 'extra <- c('; cat "$work/values"; printf ')\n'
  cat "$ROOT/examples/example.data.R"; } > "$work/data.R"

printf '%-6s %12s %10s %12s\n' format size_MB wall_s peak_MB
for format in json R; do
  file="$work/data.$format"
  /usr/bin/time -f '%e %M' -o "$work/time.txt" \
    "$bin" sample algorithm=fixed_param num_samples=1 data file="$file" \
    init="$ROOT/examples/example.truth.json" output file="$work/out.csv" \
    > /dev/null
  read -r wall peak_kb < "$work/time.txt"
  printf '%-6s %12d %10s %12d\n' "$format" $(($(stat -c %s "$file") / 1000000)) \
    "$wall" $((peak_kb / 1024))
done
