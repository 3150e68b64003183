#!/bin/sh
# Writes the seed corpus of the KPL fuzz target, fuzz/corpus/kpl/: small real
# streams that kavro print makes from the examples, one for each graphic form
# and for the features the interpreter reads (text and barcode fields, field
# data with role changes, differences, crop, landscape, copies, comments,
# pass-through, a cancelled job). Run from anywhere after a build:
#   fuzz/seeds.sh [PATH-TO-KAVRO]    (default build/tools/kavro)
set -eu
cd "$(dirname "$0")/.."
kavro=$(realpath "${1:-build/tools/kavro}")
out=fuzz/corpus/kpl
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$out"

for f in hex rle binary lh5; do
  "$kavro" print --format "$f" examples/page.pbm -o "$out/page-$f.kpl"
done
"$kavro" print examples/shipping.json -o "$out/shipping-rle.kpl"
"$kavro" print --delta --crop --format binary examples/page.pbm examples/page-2.pbm -o "$out/delta-crop-binary.kpl"
"$kavro" print --delta --format lh5 examples/page.pbm examples/page-2.pbm -o "$out/delta-lh5.kpl"
"$kavro" print --landscape --copies 2 --comments examples/arrow.pbm -o "$out/landscape-copies-comments.kpl"
"$kavro" print examples/passthrough.json -o "$out/passthrough.kpl"

# Field data holding the three special characters and their substitutes.
cat >"$tmp/roles.json" <<'JOB'
{"settings": {"size": [50.8, 25.4]},
 "pages": [{"items": [
   {"text": "A^B,C~D", "font": "Kavro Font A", "height": 18, "x": 8, "y": 8},
   {"text": "\u00fd^^x,\u00ff", "font": "Kavro Font D", "height": 36, "x": 8, "y": 40},
   {"text": "59012341234578", "font": "KV EAN13* 77mag", "height": 80, "x": 200, "y": 100},
   {"text": "KV-1,2^3", "font": "KV 128B 10mil", "height": 80, "x": 8, "y": 100}]}]}
JOB
"$kavro" print "$tmp/roles.json" -o "$out/roles.kpl"

# A job cancelled during its second page: the stream as far as it got.
cat >"$tmp/cancel.json" <<'JOB'
{"settings": {"format": "rle"},
 "documents": [{"pages": [{"items": [{"image": "page.pbm"}]}, {"items": [{"image": "page.pbm"}]}],
                "cancel_at": {"page": 2, "check": 40}}]}
JOB
cp examples/page.pbm "$tmp/"
"$kavro" print "$tmp/cancel.json" >"$out/cancelled-rle.kpl" 2>/dev/null || true
ls -l "$out"
