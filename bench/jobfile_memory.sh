#!/bin/sh
# Peak memory of kavro print on large and hostile job files: the peak
# resident set of the whole process (getrusage of the child, taken by a small
# wrapper so that no large parent is counted in it) against the file's size.
# Target: a job file costs at most 10x its size; the million-rectangle job
# below is the yardstick. Nesting deeper than 64 levels is refused at once,
# so the deep files must fail (status 1) in a few megabytes.
# Usage: bench/jobfile_memory.sh [BUILD_DIR]   (default build-bench, made by `make bench`)
set -eu
cd "$(dirname "$0")/.."
BUILD=${1:-build-bench}
KAVRO=$BUILD/tools/kavro
[ -x "$KAVRO" ] || { echo "bench/jobfile_memory.sh: build $KAVRO first (make bench)" >&2; exit 1; }
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# The jobs.
python3 - "$WORK" <<'PY'
import sys
work = sys.argv[1]
def write(name, text):
    with open(f"{work}/{name}", "w") as f:
        f.write(text)
# A million small rectangles on one page, about 19 bytes each.
write("rects.json", '{"pages":[{"items":[' + ",".join(
    '{"rect":[%d,%d,%d,%d]}' % (i % 10, i % 7, 1 + i % 9, 1 + i % 7) for i in range(1_000_000)) + "]}]}")
# The same kind of rectangle on 200,000 pages of one each.
write("pages.json", '{"pages":[' + ",".join('{"items":[{"rect":[1,2,3,4]}]}' for _ in range(200_000)) + "]}")
# 100,000 levels of nesting: pages that are arrays, and arrays inside a rect.
depth = 100_000
write("deep-pages.json", '{"pages":' + "[" * depth + "]" * depth + "}")
write("deep-rect.json", '{"pages":[{"items":[{"rect":' + "[" * depth + "]" * depth + "}]}]}")
PY

# bench/peak.c runs a command and prints its exit status, peak RSS in KB,
# page faults and seconds.
cc -O2 -o "$WORK/peak" bench/peak.c

for job in rects pages deep-pages deep-rect; do
  echo "$job $(wc -c <"$WORK/$job.json") $("$WORK/peak" "$KAVRO" print "$WORK/$job.json" -o /dev/null 2>/dev/null)"
done >"$WORK/results"

python3 - "$WORK/results" <<'PY'
import sys
labels = {"rects": "1,000,000 rects, one page", "pages": "200,000 pages of one rect",
          "deep-pages": "pages nested 100,000 deep", "deep-rect": "a rect nested 100,000 deep"}
runs = {}
for line in open(sys.argv[1]):
    job, size, status, rss_kb, _minor, _major, seconds = line.split()
    runs[job] = (int(size), int(status), int(rss_kb) * 1024, float(seconds))
print(f"{'job':30} {'file MB':>8} {'peak RSS MB':>12} {'RSS/file':>9} {'time s':>7} {'status':>6}")
for job, (size, status, rss, seconds) in runs.items():
    print(f"{labels[job]:30} {size / 2**20:8.2f} {rss / 2**20:12.1f} {rss / size:8.1f}x {seconds:7.2f} {status:6}")
size, status, rss, _ = runs["rects"]
ok = status == 0 and rss <= 10 * size
print(f"target: peak RSS at most 10x the file for the million rects: {rss / size:.1f}x -> {'within' if ok else 'OVER'}")
for job in ("deep-pages", "deep-rect"):
    _, status, rss, _ = runs[job]
    ok = status == 1 and rss < 16 * 2**20
    print(f"target: {labels[job]} refused (status 1) in under 16 MB: status {status}, {rss / 2**20:.1f} MB"
          f" -> {'within' if ok else 'OVER'}")
PY
