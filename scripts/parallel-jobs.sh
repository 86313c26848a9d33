#!/usr/bin/env bash
# Prints how many jobs of PEAK_MB each may run at once: no more than the cores,
# and no more than the memory available now holds (at least one).
set -euo pipefail
peak_mb=${1:?usage: parallel-jobs.sh PEAK_MB}
cores=$(nproc)
mem_kb=$(awk '/^MemAvailable:/ {print $2}' /proc/meminfo)
by_memory=$(( mem_kb / (peak_mb * 1024) ))
[ "$by_memory" -ge 1 ] || by_memory=1
echo $(( cores < by_memory ? cores : by_memory ))
