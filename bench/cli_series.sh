#!/bin/sh
# A series of 1000 labels from a CSV file: bytes per label sent whole and with
# --delta, and time per label of the whole kavro print process (measured with
# hyperfine, the time of a one-row series taken off), for a label whose text
# is in a system font (drawn into the page bitmap) and one whose text is in
# the printer's faces (fields).
# Usage: bench/cli_series.sh [BUILD_DIR] [ROWS]   (defaults build-bench, made by `make bench`, and 1000)
set -eu
cd "$(dirname "$0")/.."
BUILD=${1:-build-bench}
ROWS=${2:-1000}
KAVRO=$BUILD/tools/kavro
[ -x "$KAVRO" ] || { echo "bench/cli_series.sh: build $KAVRO first (make bench)" >&2; exit 1; }
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# ROWS rows of a name and a city, and the first row alone.
python3 - "$WORK" "$ROWS" <<'PY'
import sys
work, rows = sys.argv[1], int(sys.argv[2])
lines = ["name,city"] + [f'"Name {i}, Jr",City {i * 7919 % 1000}' for i in range(rows)]
open(f"{work}/rows.csv", "w").write("\r\n".join(lines) + "\r\n")
open(f"{work}/one.csv", "w").write("\r\n".join(lines[:2]) + "\r\n")
PY
for font in system device; do
  case $font in system) face="DejaVu Sans" ;; device) face="Kavro Font D" ;; esac
  cat >"$WORK/$font.json" <<JOB
{"settings": {"size": [101.6, 50.8]},
 "counters": {"serial": {"start": "07A004508", "step": 1}},
 "pages": [{"items": [
   {"rect": [8, 8, 796, 390], "line": 4},
   {"rect": [8, 120, 796, 4], "fill": true},
   {"text": "{{name}}", "font": "$face", "height": 48, "x": 32, "y": 24},
   {"text": "{{city}}", "font": "$face", "height": 36, "x": 32, "y": 150},
   {"text": "{{serial}}", "font": "KV 128B 10mil", "height": 101, "x": 32, "y": 240},
   {"text": "S/N {{serial}}", "font": "$face", "height": 24, "x": 480, "y": 250}]}]}
JOB
done

for font in system device; do
  for mode in whole delta; do
    flag=""; [ $mode = delta ] && flag=--delta
    "$KAVRO" print "$WORK/$font.json" --data "$WORK/rows.csv" $flag -o "$WORK/$font-$mode.kpl"
  done
done

hyperfine -N --warmup 3 --runs 20 --export-json "$WORK/h.json" \
  -n system-one "$KAVRO print $WORK/system.json --data $WORK/one.csv --delta -o /dev/null" \
  -n system-delta "$KAVRO print $WORK/system.json --data $WORK/rows.csv --delta -o /dev/null" \
  -n system-whole "$KAVRO print $WORK/system.json --data $WORK/rows.csv -o /dev/null" \
  -n device-one "$KAVRO print $WORK/device.json --data $WORK/one.csv -o /dev/null" \
  -n device-whole "$KAVRO print $WORK/device.json --data $WORK/rows.csv -o /dev/null" >/dev/null

python3 - "$WORK" "$ROWS" <<'PY'
import json, os, sys
work, rows = sys.argv[1], int(sys.argv[2])
runs = {r["command"]: r["median"] for r in json.load(open(f"{work}/h.json"))["results"]}
def size(name): return os.path.getsize(f"{work}/{name}.kpl")
print(f"{rows} labels, 101.6 x 50.8 mm at 8 dots/mm")
for font, label in (("system", "system-font text"), ("device", "printer-face text")):
    whole, delta = size(f"{font}-whole"), size(f"{font}-delta")
    print(f"{label:18} bytes per label: whole {whole / rows:8.0f}   --delta {delta / rows:8.0f}"
          f"   ({delta / whole:.3f} of whole)")
for name, one in (("system-whole", "system-one"), ("system-delta", "system-one"), ("device-whole", "device-one")):
    per = (runs[name] - runs[one]) / max(rows - 1, 1)
    print(f"{name:18} time per label {per * 1e6:8.1f} us   (whole run {runs[name] * 1e3:.1f} ms, one row {runs[one] * 1e3:.1f} ms)")
PY
