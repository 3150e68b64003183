#!/bin/sh
# Pages per second through kavro server, from the IPP submission to the last
# byte on its file device, beside rastertokavro on the same raster in the
# same run (hyperfine): 50 pages of the corpus shipping label
# (shipping-4x6-203) at 203 dpi as 8-bit grey PWG raster, sent with ipptool.
# PAPPL prints PWG raster as it arrives, so the Print-Job answer comes once
# the last label is written. Target: the server at most 1.5 x the filter.
# Usage: bench/server.sh [BUILD_DIR]   (default build-bench, made by `make bench`)
set -eu
cd "$(dirname "$0")/.."
BUILD=${1:-build-bench}
KAVRO=$BUILD/tools/kavro
FILTER=$BUILD/tools/rastertokavro
CORPUS=tests/data/corpus
for p in "$KAVRO" "$FILTER"; do
  [ -x "$p" ] || { echo "bench/server.sh: build $p first (make bench)" >&2; exit 1; }
done
for t in hyperfine ipptool python3; do
  command -v $t >/dev/null || { echo "bench/server.sh: $t is missing (scripts/deps)" >&2; exit 1; }
done
WORK=$(mktemp -d)
SERVER=""
trap '[ -n "$SERVER" ] && kill "$SERVER" 2>/dev/null; wait 2>/dev/null; rm -rf "$WORK"' EXIT

c++ -O2 -o "$WORK/raster_write" bench/raster_write.cpp -lcups
"$WORK/raster_write" $CORPUS/shipping-4x6-203.pbm "$WORK/ship.pwg" 50 203 1 pwg

PORT=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
"$KAVRO" server --listen "127.0.0.1:$PORT" --spool "$WORK/spool" "file://$WORK/device.kpl" >"$WORK/server.log" 2>&1 &
SERVER=$!
URI="ipp://127.0.0.1:$PORT/ipp/print/kavro-1"
for _ in $(seq 100); do
  ipptool -q "$URI" get-printer-attributes.test 2>/dev/null && break
  sleep 0.1
done
cat >"$WORK/print.test" <<'TEST'
{
	NAME "Print-Job"
	OPERATION Print-Job
	GROUP operation-attributes-tag
	ATTR charset attributes-charset utf-8
	ATTR naturalLanguage attributes-natural-language en
	ATTR uri printer-uri $uri
	ATTR name requesting-user-name bench
	ATTR name job-name bench
	ATTR mimeMediaType document-format image/pwg-raster
	GROUP job-attributes-tag
	ATTR keyword media oe_4x6-label_4x6in
	ATTR keyword kavro-format rle
	FILE $filename
	STATUS successful-ok
}
TEST

hyperfine -N --warmup 2 --runs 15 --export-json "$WORK/h.json" \
  -n server "ipptool -f $WORK/ship.pwg $URI $WORK/print.test" \
  -n filter "$FILTER 1 bench bench 1 KavroFormat=rle $WORK/ship.pwg" >/dev/null

python3 - "$WORK" <<'PY'
import json, os, sys
work = sys.argv[1]
runs = {r["command"]: r["median"] for r in json.load(open(os.path.join(work, "h.json")))["results"]}
s, f = runs["server"], runs["filter"]
print(f"{'':8} {'ms':>8} {'pages/s':>8}")
print(f"{'server':8} {s * 1e3:8.1f} {50 / s:8.1f}")
print(f"{'filter':8} {f * 1e3:8.1f} {50 / f:8.1f}")
print(f"ratio {s / f:.2f} (target: at most 1.50)")
PY
