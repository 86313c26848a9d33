#!/usr/bin/env bash
# Runs the README's example commands (its indented lines that start with
# build/bin/) exactly as written, from a scratch folder laid out like a
# checkout, and checks that each ends with status 0 and writes the CSV files
# its output file names.
# Usage: readme_commands_test.sh README BIN_DIR EXAMPLES_DIR
set -euo pipefail
readme=$1 bin_dir=$2 examples_dir=$3

fail() { printf 'readme_commands_test: %s\n' "$*" >&2; exit 1; }

# The CSV files a command writes: none unless it names an output file, one per
# chain (NAME_1.csv, NAME_2.csv, ...) when it runs several chains.
expected_csv_files() {  # expected_csv_files COMMAND
  local word keyword="" file="" chains=1 k
  for word in $1; do
    case "$word" in
      file=*) [ "$keyword" = output ] && file=${word#file=} ;;
      num_chains=*) chains=${word#num_chains=} ;;
      *=*) ;;
      *) keyword=$word ;;
    esac
  done
  [ -n "$file" ] || return 0
  if [ "$chains" -le 1 ]; then
    printf '%s\n' "$file"
    return
  fi
  for ((k = 1; k <= chains; k++)); do
    printf '%s\n' "${file%.*}_$k.${file##*.}"
  done
}

mapfile -t commands < <(sed -n 's|^    \(build/bin/.*\)$|\1|p' "$readme")
[ ${#commands[@]} -gt 0 ] || fail "no example commands in $readme"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/build"
ln -s "$bin_dir" "$scratch/build/bin"
ln -s "$examples_dir" "$scratch/examples"

csv_checked=0
for command in "${commands[@]}"; do
  printf 'running: %s\n' "$command"
  status=0
  (cd "$scratch" && bash -c "$command") >"$scratch/console.log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    tail -n 20 "$scratch/console.log" >&2
    fail "exit status $status from: $command"
  fi
  while read -r csv; do
    [ -f "$scratch/$csv" ] || fail "$csv not written by: $command"
    rows=$(grep -cv '^#' "$scratch/$csv" || true)
    [ "$rows" -ge 2 ] || fail "$csv holds no header and values, from: $command"
    csv_checked=$((csv_checked + 1))
  done < <(expected_csv_files "$command")
done
[ "$csv_checked" -gt 0 ] || fail "no example command in $readme writes a CSV file"
echo "all ${#commands[@]} README commands ran; $csv_checked CSV files written"
