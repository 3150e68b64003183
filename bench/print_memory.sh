#!/bin/sh
# Peak memory of kavro print against the number of pages: the peak resident
# set of the whole process and its page faults (getrusage of the child, taken
# by a small wrapper so that no large parent is counted in it), for 1, 100 and
# 1000 pages of shipping-4x6-203 given as page images and drawn by a job
# file, for shipping-4x6-609 (24 dots/mm) as page images, and for a grey PNG
# page of the 203 page's size (decoded and halftoned on each page).
# Target: 1000 pages take at most 1.5x the peak of 1 page, in each form.
# Usage: bench/print_memory.sh [BUILD_DIR]   (default build-bench, made by `make bench`)
set -eu
cd "$(dirname "$0")/.."
BUILD=${1:-build-bench}
KAVRO=$BUILD/tools/kavro
CORPUS=$(realpath tests/data/corpus)
[ -x "$KAVRO" ] || { echo "bench/print_memory.sh: build $KAVRO first (make bench)" >&2; exit 1; }
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# The inputs: job files drawing the corpus page on every page, and a PNG.
python3 - "$WORK" "$CORPUS" <<'PY'
import struct, sys, zlib
work, corpus = sys.argv[1], sys.argv[2]
# An 812 x 1218 grey ramp as an 8-bit PNG.
w, h = 812, 1218
raw = b"".join(b"\0" + bytes((x * y // 7) % 256 for x in range(w)) for y in range(h))
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
with open(f"{work}/grey.png", "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 0, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))
for n in (1, 100, 1000):
    with open(f"{work}/job{n}.json", "w") as f:
        f.write('{"settings": {"format": "rle"}, "pages": [' + ",".join(
            '{"items": [{"image": "%s/shipping-4x6-203.pbm"}]}' % corpus for _ in range(n)) + "]}\n")
PY

# One page image file a page: links to the corpus pages and to the PNG.
for res in 203 609 png; do
  mkdir "$WORK/$res"
  i=1
  while [ $i -le 1000 ]; do
    if [ $res = png ]; then
      ln -s "$WORK/grey.png" "$WORK/$res/$(printf %04d $i).png"
    else
      ln -s "$CORPUS/shipping-4x6-$res.pbm" "$WORK/$res/$(printf %04d $i).pbm"
    fi
    i=$((i + 1))
  done
done

# bench/peak.c runs a command and prints its exit status, peak RSS in KB,
# minor and major page faults and seconds.
cc -O2 -o "$WORK/peak" bench/peak.c

# The first n page images of a resolution, in order.
images() { ls "$WORK/$1" | head -n "$2" | sed "s|^|$WORK/$1/|"; }

for n in 1 100 1000; do
  # shellcheck disable=SC2046
  echo "images-203 $n $("$WORK/peak" "$KAVRO" print --format rle $(images 203 $n) -o /dev/null)"
  echo "job-203 $n $("$WORK/peak" "$KAVRO" print "$WORK/job$n.json" -o /dev/null)"
  # shellcheck disable=SC2046
  echo "images-609 $n $("$WORK/peak" "$KAVRO" print --format rle --dpmm 24 $(images 609 $n) -o /dev/null)"
  # shellcheck disable=SC2046
  echo "images-png $n $("$WORK/peak" "$KAVRO" print --format rle $(images png $n) -o /dev/null)"
done >"$WORK/results"

python3 - "$WORK/results" <<'PY'
import sys
labels = {"images-203": "page images, 8 dots/mm", "job-203": "job file, 8 dots/mm",
          "images-609": "page images, 24 dots/mm", "images-png": "PNG page images, 8 dots/mm"}
runs = {}
for line in open(sys.argv[1]):
    form, pages, status, rss_kb, minflt, majflt, seconds = line.split()
    runs[(form, int(pages))] = (int(status), int(rss_kb) / 1024, int(minflt) + int(majflt), float(seconds))
print(f"{'input':26} {'pages':>5} {'peak RSS MB':>12} {'faults':>8} {'time s':>7} {'status':>6}")
for (form, pages), (status, rss, faults, seconds) in runs.items():
    print(f"{labels[form]:26} {pages:5} {rss:12.1f} {faults:8} {seconds:7.2f} {status:6}")
for form in labels:
    one, many = runs[(form, 1)], runs[(form, 1000)]
    ok = one[0] == 0 and many[0] == 0 and many[1] <= 1.5 * one[1]
    print(f"target: {labels[form]}: 1000 pages at most 1.5x the peak of 1: {many[1] / one[1]:.2f}x"
          f" -> {'within' if ok else 'OVER'}")
PY
