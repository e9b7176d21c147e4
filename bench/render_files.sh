#!/usr/bin/env bash
# Many files at once: spindrel-render over 100 files of 2,000 rows x 12 columns, with --jobs 1
# and with --jobs 2, pinned to two cores, each run timed by /usr/bin/time.
#   bench/render_files.sh BUILD [CORES] [RUNS]   (CORES like 12,13; RUNS per setting, 3)
set -euo pipefail
build=$1 cores=${2:-12,13} runs=${3:-3}
render=$build/spindrel-render
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The same files every time: values from a fixed linear congruential sequence.
mkdir -p "$scratch/in"
awk -v dir="$scratch/in" 'BEGIN {
  seed = 12345
  for (f = 1; f <= 100; f++) {
    file = sprintf("%s/sample%03d.csv", dir, f)
    line = "gene"
    for (c = 1; c <= 12; c++) line = line ",s" c
    print line > file
    for (r = 1; r <= 2000; r++) {
      line = "g" r
      for (c = 1; c <= 12; c++) {
        seed = (seed * 1103515245 + 12345) % 2147483648
        line = line "," sprintf("%.3f", (seed / 2147483648) * 10 + (r % 3 == c % 3 ? 5 : 0))
      }
      print line > file
    }
    close(file)
  }
}'

for round in $(seq "$runs"); do
  for jobs in 1 2; do
    rm -rf "$scratch/out"
    /usr/bin/time -f "jobs $jobs: %e s wall, %U s user, %M KB peak" \
      taskset -c "$cores" "$render" --jobs "$jobs" --out-dir "$scratch/out" "$scratch"/in/*.csv
  done
done
