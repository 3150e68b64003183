#!/bin/sh
# Whole-process cost of rastertokavro, measured with hyperfine: a 50-page
# CUPS raster job of the corpus shipping label (shipping-4x6-203) at 203 dpi
# and, each dot made 3 x 3, at 609 dpi, in each graphic form, beside a
# program that only reads the same raster with libcups (bench/raster_read.cpp)
# in the same run. Reports the medians, the ratio to the read and the bytes
# sent. The target for rle is at most 3 times the read.
# Usage: bench/cli_filter.sh [BUILD_DIR]   (default build-bench, made by `make bench`)
set -eu
cd "$(dirname "$0")/.."
BUILD=${1:-build-bench}
FILTER=$BUILD/tools/rastertokavro
CORPUS=tests/data/corpus
[ -x "$FILTER" ] || { echo "bench/cli_filter.sh: build $FILTER first (make bench)" >&2; exit 1; }
command -v hyperfine >/dev/null || { echo "bench/cli_filter.sh: hyperfine is missing (scripts/deps)" >&2; exit 1; }
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# The raster jobs, written by libcups, and the reader of the baseline.
c++ -O2 -o "$WORK/raster_write" bench/raster_write.cpp -lcups
c++ -O2 -o "$WORK/raster_read" bench/raster_read.cpp -lcups
"$WORK/raster_write" $CORPUS/shipping-4x6-203.pbm "$WORK/ship-203.ras" 50 203 1
"$WORK/raster_write" $CORPUS/shipping-4x6-203.pbm "$WORK/ship-609.ras" 50 609 3

set --
for dpi in 203 609; do
  set -- "$@" -n "read-$dpi" "$WORK/raster_read $WORK/ship-$dpi.ras"
  for f in hex rle binary lh5; do
    "$FILTER" 1 bench bench 1 "KavroFormat=$f" "$WORK/ship-$dpi.ras" >"$WORK/out-$dpi-$f.kpl" 2>/dev/null
    set -- "$@" -n "filter-$dpi-$f" "$FILTER 1 bench bench 1 KavroFormat=$f $WORK/ship-$dpi.ras"
  done
done
hyperfine -N --warmup 2 --runs 15 --export-json "$WORK/h.json" "$@" >/dev/null

python3 - "$WORK" <<'PY'
import json, os, sys
work = sys.argv[1]
runs = {r["command"]: r["median"] for r in json.load(open(os.path.join(work, "h.json")))["results"]}
print(f"{'dpi':>4} {'form':7} {'filter ms':>10} {'read ms':>8} {'ratio':>6} {'bytes':>10} {'bytes/label':>12}")
for dpi in (203, 609):
    read = runs[f"read-{dpi}"]
    for f in ("hex", "rle", "binary", "lh5"):
        t = runs[f"filter-{dpi}-{f}"]
        size = os.path.getsize(os.path.join(work, f"out-{dpi}-{f}.kpl"))
        print(f"{dpi:4} {f:7} {t * 1e3:10.2f} {read * 1e3:8.2f} {t / read:6.2f} {size:10} {size / 50:12.0f}")
print("target: rle at most 3.00 x the read")
PY
