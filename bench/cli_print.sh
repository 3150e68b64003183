#!/bin/sh
# Whole-process cost of kavro print, measured with hyperfine: start-up (one
# tiny page), and 100 and 1000 pages of shipping-4x6-203 in the run-length
# form, drawn by a job file and given as page images, beside a memcpy of the
# same page bitmaps as the baseline (measured in the same run).
# Targets: start-up under 20 ms; 100 pages within start-up + 25 memcpy; 1000
# pages within start-up + 8 memcpy.
# Usage: bench/cli_print.sh [BUILD_DIR]   (default build-bench, made by `make bench`)
set -eu
cd "$(dirname "$0")/.."
BUILD=${1:-build-bench}
KAVRO=$BUILD/tools/kavro
CORPUS=$(realpath tests/data/corpus)
[ -x "$KAVRO" ] || { echo "bench/cli_print.sh: build $KAVRO first (make bench)" >&2; exit 1; }
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# The jobs: n pages drawing the same corpus image, and the same n pages as
# page image files (links to the corpus page) listed in an argument file.
mkdir "$WORK/pages"
for n in 100 1000; do
  {
    printf '{"settings": {"format": "rle"}, "pages": ['
    i=0
    while [ $i -lt $n ]; do
      [ $i -gt 0 ] && printf ','
      printf '{"items": [{"image": "%s/shipping-4x6-203.pbm"}]}' "$CORPUS"
      i=$((i + 1))
    done
    printf ']}\n'
  } >"$WORK/job$n.json"
done
i=1
while [ $i -le 1000 ]; do
  ln -s "$CORPUS/shipping-4x6-203.pbm" "$WORK/pages/$(printf %04d $i).pbm"
  i=$((i + 1))
done
printf 'P1\n8 1\n0 0 0 1 0 0 0 0\n' >"$WORK/tiny.pbm"
IMAGES=$(ls "$WORK/pages" | sed "s|^|$WORK/pages/|" | tr '\n' ' ')

# memcpy of 100 and 1000 page bitmaps (812 x 1218 dots), best of many runs, in ns.
c++ -O2 -o "$WORK/memcpy" bench/memcpy_baseline.cpp
MEMCPY100_NS=$("$WORK/memcpy" $((102 * 1218)) 100)
MEMCPY1000_NS=$("$WORK/memcpy" $((102 * 1218)) 1000)

hyperfine -N --warmup 5 --runs 50 --export-json "$WORK/h.json" \
  -n startup "$KAVRO print $WORK/tiny.pbm -o /dev/null" \
  -n pages100-rle "$KAVRO print $WORK/job100.json -o /dev/null" \
  -n pages1000-rle "$KAVRO print $WORK/job1000.json -o /dev/null" \
  -n images1000-rle "$KAVRO print --format rle $IMAGES -o /dev/null" >/dev/null

python3 - "$WORK/h.json" "$MEMCPY100_NS" "$MEMCPY1000_NS" <<'PY'
import json, sys
runs = {r["command"]: r["median"] for r in json.load(open(sys.argv[1]))["results"]}
memcpy100, memcpy1000 = float(sys.argv[2]) / 1e9, float(sys.argv[3]) / 1e9
start = runs["startup"]
print(f"start-up median                  {start * 1e3:8.2f} ms   (limit 20 ms)")
print(f"memcpy of 100 page bitmaps       {memcpy100 * 1e3:8.3f} ms")
print(f"memcpy of 1000 page bitmaps      {memcpy1000 * 1e3:8.3f} ms")
for name, label, memcpy, times in (("pages100-rle", "100 pages rle, job file", memcpy100, 25),
                                   ("pages1000-rle", "1000 pages rle, job file", memcpy1000, 8),
                                   ("images1000-rle", "1000 pages rle, page images", memcpy1000, 8)):
    job = runs[name]
    budget = start + times * memcpy
    print(f"{label:32} {job * 1e3:8.2f} ms   budget start-up + {times} memcpy {budget * 1e3:7.2f} ms"
          f" -> {'within' if job <= budget else 'OVER'} ({(job - start) / memcpy:.1f} memcpy beyond start-up)")
PY
