#!/bin/sh
# Whole-process cost of kavro print, measured with hyperfine: start-up (one
# tiny page) and 100 pages of shipping-4x6-203 in the run-length form, beside
# a memcpy of the same 100 page bitmaps as the baseline.
# Usage: bench/cli_print.sh [BUILD_DIR]   (default build-bench, made by `make bench`)
set -eu
cd "$(dirname "$0")/.."
BUILD=${1:-build-bench}
KAVRO=$BUILD/tools/kavro
CORPUS=tests/data/corpus
[ -x "$KAVRO" ] || { echo "bench/cli_print.sh: build $KAVRO first (make bench)" >&2; exit 1; }
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# The job: 100 pages drawing the same corpus image.
{
  printf '{"settings": {"format": "rle"}, "pages": ['
  i=0
  while [ $i -lt 100 ]; do
    [ $i -gt 0 ] && printf ','
    printf '{"items": [{"image": "%s/shipping-4x6-203.pbm"}]}' "$(realpath $CORPUS)"
    i=$((i + 1))
  done
  printf ']}\n'
} >"$WORK/job100.json"
printf 'P1\n8 1\n0 0 0 1 0 0 0 0\n' >"$WORK/tiny.pbm"

# memcpy of 100 page bitmaps (812 x 1218 dots), best of many runs, in ns.
c++ -O2 -o "$WORK/memcpy" bench/memcpy_baseline.cpp
MEMCPY_NS=$("$WORK/memcpy" $((102 * 1218)) 100)

hyperfine -N --warmup 5 --runs 50 --export-json "$WORK/h.json" \
  -n startup "$KAVRO print $WORK/tiny.pbm -o /dev/null" \
  -n pages100-rle "$KAVRO print $WORK/job100.json -o /dev/null" >/dev/null

python3 - "$WORK/h.json" "$MEMCPY_NS" <<'PY'
import json, sys
runs = {r["command"]: r["median"] for r in json.load(open(sys.argv[1]))["results"]}
memcpy = float(sys.argv[2]) / 1e9
start, job = runs["startup"], runs["pages100-rle"]
budget = start + 25 * memcpy
print(f"start-up median               {start * 1e3:8.2f} ms   (limit 20 ms)")
print(f"100 pages rle median          {job * 1e3:8.2f} ms")
print(f"memcpy of 100 page bitmaps    {memcpy * 1e3:8.3f} ms")
print(f"budget: start-up + 25 memcpy  {budget * 1e3:8.2f} ms   -> {'within' if job <= budget else 'OVER'} "
      f"({(job - start) / memcpy:.1f} memcpy beyond start-up)")
PY
