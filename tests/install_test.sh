#!/bin/sh
# Installs the build into a temporary DESTDIR, moves the installed tree
# elsewhere, and runs the installed kavro on an installed example with nothing
# pointing it at its parts: it must find libkavrohost.so and the driver module
# relative to itself, and print what the build tree's kavro prints.
# Usage: install_test.sh CMAKE BUILD_DIR
set -eu
CMAKE=$1
BUILD=$2
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
fail() {
  echo "install test: $*" >&2
  exit 1
}

PREFIX=/usr/local
DESTDIR="$WORK/stage" "$CMAKE" --install "$BUILD" --prefix "$PREFIX" >"$WORK/install.log" 2>&1 ||
  { cat "$WORK/install.log" >&2; fail "cmake --install failed"; }
for f in bin/kavro lib/libkavrohost.so lib/kavro/libkavro.so lib/kavro/rastertokavro share/kavro/kavro.ppd \
         share/kavro/examples/shipping.json share/kavro/examples/logo.png share/kavro/examples/arrow.pbm; do
  [ -f "$WORK/stage$PREFIX/$f" ] || fail "$PREFIX/$f was not installed"
done

mv "$WORK/stage$PREFIX" "$WORK/moved"
ROOT=$WORK/moved
unset KAVRO_MODULE LD_LIBRARY_PATH

# The host library is the installed one, not the build tree's, for kavro
# and for the CUPS filter.
for prog in bin/kavro lib/kavro/rastertokavro; do
  LD_TRACE_LOADED_OBJECTS=1 "$ROOT/$prog" >"$WORK/libs.txt" 2>&1 || { cat "$WORK/libs.txt" >&2; fail "$prog does not load"; }
  host=$(grep 'libkavrohost.so' "$WORK/libs.txt" || true)
  case "$host" in
    *"=> $ROOT/"*) ;;
    *) cat "$WORK/libs.txt" >&2; fail "$prog: libkavrohost.so is not taken from the installed tree: $host" ;;
  esac
done

# scripts/install-cups links the filter and the PPD where CUPS looks, to
# where they are installed (not to the staging folder).
if command -v cups-config >/dev/null 2>&1; then
  DESTDIR="$WORK/cups" sh "$(dirname "$0")/../scripts/install-cups" "$PREFIX" >/dev/null
  [ "$(readlink "$WORK/cups$(cups-config --serverbin)/filter/rastertokavro")" = "$PREFIX/lib/kavro/rastertokavro" ] ||
    fail "install-cups did not link the filter into CUPS' filter folder"
  [ "$(readlink "$WORK/cups$(cups-config --datadir)/model/kavro/kavro.ppd")" = "$PREFIX/share/kavro/kavro.ppd" ] ||
    fail "install-cups did not link the PPD into CUPS' model folder"
fi

"$ROOT/bin/kavro" print "$ROOT/share/kavro/examples/shipping.json" -o "$WORK/installed.kpl" 2>"$WORK/err.txt" ||
  { cat "$WORK/err.txt" >&2; fail "the installed kavro failed on the installed example"; }
"$BUILD/tools/kavro" print "$ROOT/share/kavro/examples/shipping.json" -o "$WORK/built.kpl"
[ -s "$WORK/installed.kpl" ] || fail "the installed kavro wrote nothing"
cmp -s "$WORK/installed.kpl" "$WORK/built.kpl" || fail "the installed kavro prints another stream than the built one"

# Without the installed module it fails: the one it used was that one.
rm "$ROOT/lib/kavro/libkavro.so"
if "$ROOT/bin/kavro" print "$ROOT/share/kavro/examples/shipping.json" -o "$WORK/none.kpl" 2>"$WORK/err.txt"; then
  fail "the installed kavro printed without its module (it found another one)"
fi
grep -q "driver module not found" "$WORK/err.txt" || { cat "$WORK/err.txt" >&2; fail "no clear error without the module"; }
[ ! -e "$WORK/none.kpl" ] || fail "a failed print left its output file"
echo "install test: installed under $PREFIX, moved, ran: ok"
