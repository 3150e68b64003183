#!/bin/sh
# Whole-process cost of kavro view, measured with hyperfine: the 50-label
# shipping job (shipping-4x6-203, 203 dpi) in each graphic form, read back
# into label images, beside kavro print writing the same stream (to
# /dev/null, and to a file, as view reads it from one) and a memcpy of the
# 50 page bitmaps as the baseline.
# Usage: bench/cli_view.sh [BUILD_DIR]   (default build-bench, made by `make bench`)
set -eu
cd "$(dirname "$0")/.."
BUILD=${1:-build-bench}
KAVRO=$BUILD/tools/kavro
CORPUS=tests/data/corpus
[ -x "$KAVRO" ] || { echo "bench/cli_view.sh: build $KAVRO first (make bench)" >&2; exit 1; }
command -v hyperfine >/dev/null || { echo "bench/cli_view.sh: hyperfine is missing (scripts/deps)" >&2; exit 1; }
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# The job: 50 pages drawing the same corpus image, and its stream in each form.
{
  printf '{"pages": ['
  i=0
  while [ $i -lt 50 ]; do
    [ $i -gt 0 ] && printf ','
    printf '{"items": [{"image": "%s/shipping-4x6-203.pbm"}]}' "$(realpath $CORPUS)"
    i=$((i + 1))
  done
  printf ']}\n'
} >"$WORK/job50.json"
for f in hex rle binary lh5; do
  "$KAVRO" print --format $f "$WORK/job50.json" -o "$WORK/job50-$f.kpl"
done

# memcpy of 50 page bitmaps (812 x 1218 dots), best of many runs, in ns.
c++ -O2 -o "$WORK/memcpy" bench/memcpy_baseline.cpp
MEMCPY_NS=$("$WORK/memcpy" $((102 * 1218)) 50)

set --
for f in hex rle binary lh5; do
  set -- "$@" -n "print-$f" "$KAVRO print --format $f $WORK/job50.json -o /dev/null"
  set -- "$@" -n "file-$f" "$KAVRO print --format $f $WORK/job50.json -o $WORK/out-$f.kpl"
  set -- "$@" -n "view-$f" "$KAVRO view $WORK/job50-$f.kpl"
done
hyperfine -N --warmup 3 --runs 20 --export-json "$WORK/h.json" "$@" >/dev/null

python3 - "$WORK/h.json" "$MEMCPY_NS" <<'PY'
import json, sys
runs = {r["command"]: r["median"] for r in json.load(open(sys.argv[1]))["results"]}
memcpy = float(sys.argv[2]) / 1e9
print(f"memcpy of 50 page bitmaps: {memcpy * 1e3:.3f} ms")
print(f"{'form':8} {'print ms':>9} {'to file':>8} {'view ms':>8} {'view/print':>11} {'to file':>8} {'view/memcpy':>12} {'labels/s':>9}")
for f in ("hex", "rle", "binary", "lh5"):
    p, w, v = runs[f"print-{f}"], runs[f"file-{f}"], runs[f"view-{f}"]
    print(f"{f:8} {p * 1e3:9.2f} {w * 1e3:8.2f} {v * 1e3:8.2f} {v / p:11.2f} {v / w:8.2f} {v / memcpy:12.1f} {50 / v:9.0f}")
PY
