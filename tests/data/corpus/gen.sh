#!/usr/bin/env bash
# Regenerates the label bitmap corpus in this folder (or in the folder given
# as the first argument): every *.pbm, README.md and SHA256SUMS.
#
# Needs Debian's packages only:
#   apt-get install -y imagemagick zint python3-pil fonts-dejavu-core
# (netpbm, if installed, is used to cross-check the written files.)
#
# Deterministic: fixed seeds, fixed texts, no dates. With the same package
# versions (recorded in README.md) the files come out bit for bit the same.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
out="${1:-$here}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"

PY="${PYTHON:-/usr/bin/python3}"
IM="${IMAGEMAGICK_CONVERT:-/usr/bin/convert}"
[ -x "$IM" ] || IM="$(command -v convert || true)"

missing=""
command -v zint >/dev/null 2>&1 || missing="$missing zint"
{ [ -n "$IM" ] && "$IM" -version 2>/dev/null | grep -q ImageMagick; } || missing="$missing imagemagick"
"$PY" -c 'import PIL' >/dev/null 2>&1 || missing="$missing python3-pil"
[ -f /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf ] || missing="$missing fonts-dejavu-core"
if [ -n "$missing" ]; then
  echo "gen.sh: missing Debian packages:$missing" >&2
  echo "        apt-get install -y$missing" >&2
  exit 1
fi

# Start from scratch: only files this script writes are removed.
rm -f "$out"/*.pbm "$out/README.md" "$out/SHA256SUMS"

export LC_ALL=C
export OMP_NUM_THREADS=1   # ImageMagick: single-threaded, same result everywhere
IM="$IM" "$PY" - "$out" <<'PYEOF'
import io, math, os, random, subprocess, sys
from PIL import Image, ImageChops, ImageDraw, ImageFilter, ImageFont

OUT = sys.argv[1]
IM = os.environ["IM"]

# ---------------------------------------------------------------- library

FONTDIR = "/usr/share/fonts/truetype/dejavu"
FACES = {                       # all in fonts-dejavu-core
    "sans": "DejaVuSans.ttf", "bold": "DejaVuSans-Bold.ttf",
    "mono": "DejaVuSansMono.ttf", "monob": "DejaVuSansMono-Bold.ttf",
    "serif": "DejaVuSerif.ttf", "serifb": "DejaVuSerif-Bold.ttf",
}
_fonts = {}

def font(face, px):
    key = (face, px)
    if key not in _fonts:
        _fonts[key] = ImageFont.truetype(os.path.join(FONTDIR, FACES[face]), px)
    return _fonts[key]

def zint_png(btype, data, opts):
    cmd = ["zint", "-b", btype, "-d", data, "--scale=0.5", "--direct",
           "--filetype=png"] + list(opts)
    png = subprocess.run(cmd, check=True, capture_output=True).stdout
    im = Image.open(io.BytesIO(png)).convert("L")
    return im

def linear(btype, data, *opts):
    """Modules of a linear symbol (1 = bar), one per element, no quiet zone."""
    im = zint_png(btype, data, ["--notext", "--height=2"] + list(opts))
    w = im.size[0]
    row = [1 if im.getpixel((x, 0)) < 128 else 0 for x in range(w)]
    first = row.index(1)
    last = w - 1 - row[::-1].index(1)
    return row[first:last + 1]

def matrix(btype, data, *opts):
    """Module grid of a 2D or stacked symbol (1 = dark), no quiet zone."""
    im = zint_png(btype, data, list(opts))
    w, h = im.size
    px = im.load()
    return [[1 if px[x, y] < 128 else 0 for x in range(w)] for y in range(h)]

def gs1_check(digits):
    """GS1 mod-10 check digit (EAN-13, GTIN-14, SSCC)."""
    s = 0
    for i, c in enumerate(reversed(digits)):
        s += int(c) * (3 if i % 2 == 0 else 1)
    return str((10 - s % 10) % 10)

def runs(pattern):
    i, n = 0, len(pattern)
    while i < n:
        j = i
        while j < n and pattern[j] == pattern[i]:
            j += 1
        yield pattern[i], j - i
        i = j

class Label:
    """A 1-bit page. Coordinates are in design units; u = device dots per
    unit, ptpx = device dots per typographic point."""

    def __init__(self, w, h, u, ptpx, ink=False):
        self.w, self.h, self.u, self.ptpx = w, h, u, ptpx
        self.im = Image.new("1", (w, h), 0 if ink else 1)   # PIL: 0 = black
        self.dr = ImageDraw.Draw(self.im)

    def D(self, v):
        return int(math.floor(v * self.u + 0.5))

    def X(self, base):
        """Barcode module width in whole dots for a design-unit width."""
        return max(1, self.D(base))

    def box(self, x0, y0, x1, y1, lw=None, ink=0):
        X0, Y0, X1, Y1 = self.D(x0), self.D(y0), self.D(x1), self.D(y1)
        if lw is None:
            self.dr.rectangle([X0, Y0, X1 - 1, Y1 - 1], fill=ink)
        else:
            self.dr.rectangle([X0, Y0, X1 - 1, Y1 - 1], outline=ink,
                              width=max(1, self.D(lw)))

    def poly(self, pts, ink=0):
        self.dr.polygon([(self.D(x), self.D(y)) for x, y in pts], fill=ink)

    def ellipse(self, x0, y0, x1, y1, ink=0, lw=None):
        b = [self.D(x0), self.D(y0), self.D(x1) - 1, self.D(y1) - 1]
        if lw is None:
            self.dr.ellipse(b, fill=ink)
        else:
            self.dr.ellipse(b, outline=ink, width=max(1, self.D(lw)))

    def font(self, face, pt):
        return font(face, max(6, int(pt * self.ptpx + 0.5)))

    def text(self, x, y, s, face, pt, anchor="ls", ink=0):
        self.dr.text((self.D(x), self.D(y)), s, font=self.font(face, pt),
                     fill=ink, anchor=anchor)

    def textlen(self, s, face, pt):
        return self.font(face, pt).getlength(s) / self.u

    def para(self, x, y, width, text, face, pt, lead):
        """Left-aligned word-wrapped text; returns the next baseline."""
        line = ""
        for word in text.split():
            cand = (line + " " + word).strip()
            if line and self.textlen(cand, face, pt) > width:
                self.text(x, y, line, face, pt)
                y += lead
                line = word
            else:
                line = cand
        if line:
            self.text(x, y, line, face, pt)
            y += lead
        return y

    def bars(self, x, y, pattern, X, h, wide=None, dev=False):
        """Linear symbol, left edge x, top y, module X dots, bar height h.
        wide: dots for a two-module element (Code 39 wide:narrow ratio).
        dev: x, y given in device dots. Returns the width in device dots."""
        X0 = x if dev else self.D(x)
        Y0 = y if dev else self.D(y)
        H = self.D(h)
        pos = X0
        for v, n in runs(pattern):
            wd = n * X if wide is None else (X if n == 1 else wide)
            if v:
                self.dr.rectangle([pos, Y0, pos + wd - 1, Y0 + H - 1], fill=0)
            pos += wd
        return pos - X0

    @staticmethod
    def bars_width(pattern, X, wide=None):
        return sum(n * X if wide is None else (X if n == 1 else wide)
                   for _, n in runs(pattern))

    def grid(self, x, y, g, X, dev=False):
        X0 = x if dev else self.D(x)
        Y0 = y if dev else self.D(y)
        for r, row in enumerate(g):
            c = 0
            for v, n in runs(row):
                if v:
                    self.dr.rectangle([X0 + c * X, Y0 + r * X,
                                       X0 + (c + n) * X - 1, Y0 + (r + 1) * X - 1],
                                      fill=0)
                c += n
        return len(g[0]) * X, len(g) * X

    def paste(self, img, x, y, dev=False):
        self.im.paste(img, (x if dev else self.D(x), y if dev else self.D(y)))

    def code128(self, cx, y, data, Xbase, h, hrt=None, face="monob", pt=10,
                gap=None, btype="CODE128", opts=()):
        """Centred linear symbol with an optional text line below it."""
        pat = linear(btype, data, *opts)
        X = self.X(Xbase)
        wd = self.bars_width(pat, X)
        x0 = self.D(cx) - wd // 2
        self.bars(x0, self.D(y), pat, X, h, dev=True)
        if hrt:
            g = pt * 1.1 if gap is None else gap
            self.text(cx, y + h + g, hrt, face, pt, anchor="ms")
        return wd / self.u

    def ean13(self, x, y, d12, Xbase, h, face="mono", pt=8):
        """EAN-13 with extended guard bars and the digits under it; x is the
        left edge of the quiet zone. Returns the 13-digit number."""
        d13 = d12 + gs1_check(d12)
        pat = linear("EANX", d13)
        assert len(pat) == 95, len(pat)
        X = self.X(Xbase)
        X0 = self.D(x) + 11 * X
        Y0, H = self.D(y), self.D(h)
        ext = 5 * X
        for i, v in enumerate(pat):
            if v:
                long_ = i < 3 or 45 <= i < 50 or i >= 92
                self.dr.rectangle([X0 + i * X, Y0, X0 + (i + 1) * X - 1,
                                   Y0 + H - 1 + (ext if long_ else 0)], fill=0)
        f = self.font(face, pt)
        base = Y0 + H + ext + X
        self.dr.text((X0 - 4 * X, base), d13[0], font=f, fill=0, anchor="mt")
        for k in range(6):
            self.dr.text((X0 + (3 + 7 * k) * X + 7 * X // 2, Y0 + H + X),
                         d13[1 + k], font=f, fill=0, anchor="mt")
            self.dr.text((X0 + (50 + 7 * k) * X + 7 * X // 2, Y0 + H + X),
                         d13[7 + k], font=f, fill=0, anchor="mt")
        return d13

def sphere_logo(d):
    """A lit sphere with an orbit ring: a photo-like grey image of d x d
    dots, Floyd-Steinberg dithered to 1 bit (Pillow's default)."""
    g = Image.new("L", (d, d), 255)
    px = g.load()
    r = d / 2.0
    L = (-0.55, -0.62, 0.56)
    n = math.sqrt(sum(c * c for c in L))
    L = tuple(c / n for c in L)
    H = (L[0], L[1], L[2] + 1.0)
    n = math.sqrt(sum(c * c for c in H))
    H = tuple(c / n for c in H)
    for y in range(d):
        for x in range(d):
            nx = (x + 0.5 - r) / (0.92 * r)
            ny = (y + 0.5 - r) / (0.92 * r)
            q = nx * nx + ny * ny
            if q <= 1.0:
                nz = math.sqrt(1.0 - q)
                diff = max(0.0, nx * L[0] + ny * L[1] + nz * L[2])
                shine = max(0.0, nx * H[0] + ny * H[1] + nz * H[2]) ** 24
                band = 0.08 * math.cos(9.0 * math.asin(max(-1.0, min(1.0, ny))))
                v = 0.10 + 0.72 * diff + 0.55 * shine + band * nz
                px[x, y] = max(0, min(255, int(255 * v)))
    img = g.convert("1")          # Floyd-Steinberg
    dr = ImageDraw.Draw(img)
    w = max(2, d // 28)
    dr.ellipse([0, int(d * 0.38), d - 1, int(d * 0.62)], outline=1, width=w + 2)
    dr.ellipse([w, int(d * 0.38) + w, d - 1 - w, int(d * 0.62) - w], outline=0,
               width=max(1, w // 2))
    return img

def im_pipe(args, img=None):
    """Runs ImageMagick convert with PGM in and out; returns a 1-bit image
    (everything below mid grey black)."""
    inp = None
    if img is not None:
        b = io.BytesIO()
        img.save(b, format="PPM")
        inp = b.getvalue()
    res = subprocess.run([IM] + args, input=inp, check=True,
                         capture_output=True).stdout
    g = Image.open(io.BytesIO(res)).convert("L")
    return g.point(lambda v: 255 if v >= 128 else 0).convert("1",
                                                             dither=Image.Dither.NONE)

INV = bytes(255 - i for i in range(256))
FILES = []

def save(name, im, dpmm, shows):
    w, h = im.size
    rb = (w + 7) // 8
    data = bytearray(im.tobytes().translate(INV))     # PBM: 1 = black
    if w % 8:
        mask = (0xFF << (8 - w % 8)) & 0xFF
        for r in range(h):
            data[r * rb + rb - 1] &= mask
    assert len(data) == rb * h
    path = os.path.join(OUT, name)
    with open(path, "wb") as f:
        f.write(b"P4\n%d %d\n" % (w, h))
        f.write(data)
    black = int.from_bytes(bytes(data), "big").bit_count()
    box = ImageChops.invert(im.convert("L")).getbbox()
    ink = "none" if box is None else "%d-%d, %d-%d" % (box[0], box[2] - 1,
                                                       box[1], box[3] - 1)
    FILES.append((name, w, h, dpmm, shows, black, os.path.getsize(path), ink))
    print("%-28s %5d x %-5d %8d bytes  black %6.2f %%" %
          (name, w, h, os.path.getsize(path), 100.0 * black / (w * h)))

DPI = {6: 152, 8: 203, 12: 304, 24: 609}

# ---------------------------------------------------------------- designs

def shipping(u):
    """4 x 6 inch shipping label; design units are dots at 203 dpi and
    u = 1, 1.5 or 3 gives 203, 304.5 or 609 dpi (812, 1218, 2436 wide)."""
    c = Label(int(812 * u + 0.5), int(1218 * u + 0.5), u, 203.0 * u / 72.0)
    # frame and section rules
    c.box(10, 10, 802, 1208, lw=3)
    for y in (210, 520, 730, 1070):
        c.box(10, y, 802, y + 3)
    c.box(540, 10, 543, 210)
    c.box(560, 520, 563, 730)
    # sender, small text
    c.text(26, 44, "FROM", "bold", 7)
    y = 76
    for line in ("Harwell Outdoor Supply Ltd", "Unit 4, Mill Lane Trading Estate",
                 "Ashcombe  AB12 3CD", "UNITED KINGDOM", "Tel +44 1632 960418"):
        c.text(26, y, line, "sans", 8)
        y += 26
    # logo: dithered sphere and carrier name
    c.paste(sphere_logo(c.D(104)), 554, 20)
    c.text(668, 70, "VELORA", "bold", 10)
    c.text(668, 100, "PARCEL", "bold", 10)
    c.text(668, 122, "express network", "sans", 5)
    c.text(556, 168, "1 OF 1    2.4 KG", "bold", 8)
    c.text(556, 194, "30 x 20 x 15 cm", "sans", 8)
    # recipient, large text
    c.text(26, 246, "SHIP TO", "bold", 7)
    y = 298
    for line in ("MARIT JOHANSEN", "FJELLSTAD KONTOR AS", "STORGATA 118, 3. ETG",
                 "0184 OSLO"):
        c.text(26, y, line, "bold", 16)
        y += 50
    c.text(26, 498, "NORWAY", "bold", 12)
    c.text(786, 498, "TEL +47 2100 0000", "sans", 7, anchor="rs")
    # routing, service box, 2D code
    c.text(26, 556, "ROUTE", "bold", 7)
    c.text(26, 640, "NO-0184", "bold", 26)
    c.text(26, 690, "OSL HUB 07  /  SORT 3C", "sans", 10)
    c.box(406, 540, 540, 674)
    c.text(473, 607, "X", "bold", 44, anchor="mm", ink=1)
    c.text(473, 706, "EXPRESS 12:00", "bold", 6, anchor="ms")
    qr = matrix("QRCODE", "VELORA|VP48291130558721|NO-0184|OSL07|3C|2.4KG|EXP",
                "--secure=2")
    X = c.X(4)
    gw, gh = len(qr[0]) * X, len(qr) * X
    c.grid(c.D(682) - gw // 2, c.D(625) - gh // 2, qr, X, dev=True)
    # tracking number: large Code 128
    c.text(26, 764, "TRACKING NUMBER", "bold", 7)
    c.text(786, 764, "SVC EXP   ZONE 4", "bold", 7, anchor="rs")
    c.code128(406, 786, "VP48291130558721", 4, 212, hrt="VP 4829 1130 5587 21",
              face="monob", pt=12, gap=44)
    # references and a postal routing barcode (GS1-128, AI 421)
    c.text(26, 1098, "POSTAL ROUTING", "bold", 6)
    c.code128(132, 1108, "[421]5780184", 2, 66, hrt="(421) 578 0184",
              face="mono", pt=7, gap=22, btype="GS1_128")
    y = 1100
    for k, v in (("REF", "PO-55821"), ("INV", "99812-A"), ("PKG", "1 / 1"),
                 ("CONTENTS", "CAMPING STOVE PARTS")):
        c.text(300, y, k, "bold", 7)
        c.text(440, y, v, "sans", 8)
        y += 28
    return c.im

def product():
    """2 x 1 inch product label, 203 dpi: text and an EAN-13."""
    c = Label(406, 203, 1, 203 / 72.0)
    c.text(10, 30, "AGED MOUNTAIN CHEESE", "bold", 9)
    c.text(10, 52, "Net wt 250 g   Keep refrigerated 2-6 \u00b0C", "sans", 6)
    c.box(8, 60, 398, 62)
    c.ean13(2, 72, "952123456789", 2, 78, face="mono", pt=8)
    c.box(236, 68, 237, 196)
    c.text(248, 92, "PRICE", "bold", 6)
    c.text(248, 148, "4.95", "bold", 21)
    c.text(248, 172, "19.80 / kg", "sans", 6)
    c.text(248, 194, "L2207  PACKED 14", "sans", 5)
    return c.im

def photo():
    """Full page of smoothed plasma clouds, Floyd-Steinberg to 1 bit."""
    return im_pipe(["-seed", "4711", "-size", "203x305", "plasma:fractal",
                    "-colorspace", "Gray", "-resize", "812x1218!", "-auto-level",
                    "-dither", "FloydSteinberg", "-remap", "pattern:gray50",
                    "-depth", "8", "pgm:-"])

def noise():
    w, h = 812, 1218
    rnd = random.Random(20240229)
    rb = (w + 7) // 8
    data = rnd.randbytes(rb * h)
    return Image.frombytes("1", (w, h), data)

def landscape():
    """6 x 4 inch pallet label drawn landscape (text along the long side)."""
    c = Label(1218, 812, 1, 203 / 72.0)
    c.box(0, 0, 1218, 96)                       # full-bleed header band
    c.text(24, 66, "OUTBOUND PALLET", "bold", 18, ink=1)
    c.text(1194, 64, "DC-NORTH  \u2192  STORE 0417", "bold", 12, anchor="rs", ink=1)
    c.box(8, 96, 1210, 804, lw=3)
    c.text(24, 134, "SHIP TO", "bold", 7)
    c.text(24, 188, "STORE 0417 HAVERLEIGH", "bold", 18)
    c.text(24, 228, "14 Kingsbridge Road, Haverleigh HV3 9QT", "sans", 10)
    # contents table
    cols = (24, 170, 660, 800)
    top, rh = 250, 40
    rows = [("ITEM", "DESCRIPTION", "CASES"),
            ("40017", "Spring water 6 x 1.5 l", "24"),
            ("40233", "Oat biscuits 12 x 300 g", "16"),
            ("41120", "Tinned tomatoes 24 x 400 g", "8"),
            ("41987", "Long grain rice 10 x 1 kg", "12")]
    for i, row in enumerate(rows):
        yb = top + (i + 1) * rh - 12
        face = "bold" if i == 0 else "sans"
        c.text(cols[0] + 8, yb, row[0], face, 9)
        c.text(cols[1] + 8, yb, row[1], face, 9)
        c.text(cols[3] - 8, yb, row[2], face, 9, anchor="rs")
    c.box(cols[0], top, cols[3], top + len(rows) * rh, lw=2)
    for i in range(1, len(rows)):
        c.box(cols[0], top + i * rh, cols[3], top + i * rh + (2 if i == 1 else 1))
    for x in cols[1:3]:
        c.box(x, top, x + 2, top + len(rows) * rh)
    c.text(cols[3] - 8, top + len(rows) * rh + 28, "TOTAL 60 CASES", "bold", 9,
           anchor="rs")
    # door number
    c.box(840, 120, 1194, 470, lw=4)
    c.text(1017, 166, "DOOR", "bold", 14, anchor="ms")
    c.text(1017, 430, "14", "bold", 90, anchor="ms")
    c.box(8, 488, 1210, 491)
    # SSCC
    sscc17 = "39521234000004187"
    sscc = sscc17 + gs1_check(sscc17)
    c.text(24, 524, "SSCC", "bold", 7)
    c.code128(366, 540, "[00]" + sscc, 4, 186,
              hrt="(00) %s %s %s %s" % (sscc[0], sscc[1:8], sscc[8:17], sscc[17]),
              face="monob", pt=11, gap=36, btype="GS1_128")
    c.box(720, 491, 723, 804)
    c.text(744, 560, "PALLET 07 OF 12", "bold", 15)
    c.text(744, 606, "GROSS WEIGHT  412 kg", "sans", 10)
    c.text(744, 644, "HEIGHT  1.45 m", "sans", 10)
    c.text(744, 682, "STACKABLE: NO", "bold", 10)
    c.box(744, 706, 1194, 786)
    c.text(969, 760, "FRAGILE - TOP LOAD", "bold", 13, anchor="ms", ink=1)
    return c.im

def series(serial):
    """4 x 6 inch parts label with data-identifier Code 39 fields; only the
    serial number field changes between labels of the series."""
    c = Label(812, 1218, 1, 203 / 72.0)
    c.box(8, 8, 804, 1210, lw=3)
    nar, wid = 2, 5                                  # 2.5 : 1 Code 39

    def field(y, title, di, text, data, h, x=24):
        c.text(x, y + 34, title, "bold", 7)
        c.text(x, y + 56, "(%s)" % di, "sans", 7)
        c.text(x + 118, y + 66, text, "bold", 22)
        c.bars(x + 118, y + 82, linear("CODE39", data), nar, h, wide=wid)

    field(8, "PART NO.", "P", "KC-7720-B", "PKC-7720-B", 104)
    c.box(8, 250, 804, 253)
    field(253, "QUANTITY", "Q", "24", "Q24", 104)
    c.box(420, 253, 423, 703)
    c.text(440, 284, "DESCRIPTION", "bold", 7)
    c.text(440, 320, "BEARING HOUSING", "bold", 11)
    c.text(440, 352, "ASSY, CAST, RH", "bold", 11)
    c.text(440, 396, "LOT    L2207-14", "sans", 9)
    c.text(440, 428, "REV    C", "sans", 9)
    c.box(8, 478, 420, 481)
    field(481, "SUPPLIER", "V", "40917", "V40917", 104)
    c.box(423, 478, 804, 481)
    c.text(440, 512, "GROSS WT", "bold", 7)
    c.text(440, 550, "18.6 KG", "bold", 14)
    c.text(440, 600, "ORIGIN", "bold", 7)
    c.text(440, 638, "CZ", "bold", 14)
    c.box(8, 703, 804, 706)
    field(706, "SERIAL", "S", serial, "S" + serial, 150)
    c.box(8, 966, 804, 969)
    # maker block with a small vector logo
    c.poly([(36, 1180), (100, 1010), (164, 1180), (100, 1130)])
    c.text(196, 1040, "KESTREL COMPONENTS LTD", "bold", 12)
    c.text(196, 1076, "Plant 2, Ridgeway Industrial Park", "sans", 8)
    c.text(196, 1102, "Dunmore  DN4 7TZ", "sans", 8)
    c.box(196, 1124, 420, 1186)
    c.text(308, 1166, "QC PASSED", "bold", 12, anchor="ms", ink=1)
    c.text(788, 1186, "FORM KC-B10", "sans", 6, anchor="rs")
    return c.im

def logistics():
    """100 x 150 mm GS1-style logistics label at 6 dots/mm (600 x 900)."""
    c = Label(600, 900, 6, 6 * 25.4 / 72)           # design units: mm
    c.box(1, 1, 99, 149, lw=0.5)
    c.text(4, 7, "FROM", "bold", 6)
    c.text(4, 12, "Brennholt Foods", "bold", 9)
    c.text(4, 16.5, "Werkstrasse 12, Ostheim", "sans", 7)
    c.box(52, 1, 52.4, 20)
    c.text(55, 7, "TO", "bold", 6)
    c.text(55, 12, "Haverleigh Retail DC", "bold", 9)
    c.text(55, 16.5, "Bay 3, Haverleigh HV3", "sans", 7)
    c.box(1, 20, 99, 20.5)
    sscc17 = "39521234000000418"
    sscc = sscc17 + gs1_check(sscc17)
    gtin13 = "0952123454321"
    gtin = gtin13 + gs1_check(gtin13)
    c.text(4, 27, "SSCC", "bold", 7)
    c.text(4, 34, "%s %s %s %s" % (sscc[0], sscc[1:8], sscc[8:17], sscc[17]),
           "bold", 14)
    c.box(1, 37, 99, 37.3)
    rows = (("CONTENT", gtin), ("COUNT", "48"), ("BATCH/LOT", "L2207"),
            ("BEST BEFORE", "SEE CASE"))
    y = 43
    for k, v in rows:
        c.text(4, y, k, "bold", 7)
        c.text(36, y, v, "bold", 11)
        y += 7
    c.box(1, 70, 99, 70.3)
    c.code128(50, 75, "[02]%s[37]48[10]L2207" % gtin, 1 / 3, 26,
              hrt="(02) %s (37) 48 (10) L2207" % gtin, face="mono", pt=7,
              gap=4, btype="GS1_128")
    c.box(1, 109, 99, 109.3)
    c.code128(50, 113, "[00]" + sscc, 1 / 3, 26,
              hrt="(00) %s" % sscc, face="mono", pt=7, gap=4, btype="GS1_128")
    return c.im

def asset():
    """100 x 50 mm asset tag at 8 dots/mm (800 x 400)."""
    c = Label(800, 400, 8, 8 * 25.4 / 72)           # design units: mm
    c.box(0.75, 0.75, 99.25, 49.25, lw=0.5)
    c.box(0.75, 0.75, 99.25, 9)
    c.text(50, 6.6, "PROPERTY OF HALDEN INSTITUTE  \u2022  IT SERVICES", "bold", 9,
           anchor="ms", ink=1)
    c.text(4, 14.5, "ASSET NO.", "bold", 6)
    c.text(4, 22.5, "HI-0019384", "bold", 20)
    c.code128(31, 25, "HI0019384", 0.25, 11, hrt=None)
    c.text(4, 42, "Do not remove. If found please call +44 1632 960 000.", "sans", 6)
    c.text(4, 46.5, "INSPECTED ______________   BY ________", "sans", 6)
    dm = matrix("DATAMATRIX", "HI-0019384|IT|RM 2.114|SN 8K2-55017", "--square")
    X = c.X(0.75)
    gw = len(dm[0]) * X
    c.grid(c.D(82) - gw // 2, c.D(12), dm, X, dev=True)
    c.text(82, 12 + gw / 8 + 4, "RM 2.114", "bold", 7, anchor="ms")
    return c.im

# ---------------------------------------------------------------- corpus

save("shipping-4x6-203.pbm", shipping(1), 8,
     "4x6 shipping label: frame and rules, sender (8 pt) and recipient (16 pt) "
     "address, routing text, inverse service box, QR code, large Code 128, "
     "GS1-128 postal code, dithered sphere logo")
save("shipping-4x6-304.pbm", shipping(1.5), 12,
     "the same shipping design at 12 dots/mm (modules 6 and 3 dots)")
save("shipping-4x6-609.pbm", shipping(3), 24,
     "the same shipping design at 24 dots/mm (modules 12 and 6 dots)")
save("product-2x1-203.pbm", product(), 8,
     "2x1 product label: name, net weight, EAN-13 with guard bars and digits, "
     "large price")
save("photo-4x6-203.pbm", photo(), 8,
     "full page of plasma clouds (seed 4711), Floyd-Steinberg dithered: "
     "worst case for run-length and dictionary coding")
save("noise-4x6-203.pbm", noise(), 8,
     "uniform random pixels (Python random, seed 20240229): incompressible")
save("blank-4x6-203.pbm", Label(812, 1218, 1, 1).im, 8, "all white")
save("black-4x6-203.pbm", Label(812, 1218, 1, 1, ink=True).im, 8,
     "all black (row padding bits 0)")
save("landscape-6x4-203.pbm", landscape(), 8,
     "6x4 pallet label drawn landscape, text along the long side: full-bleed "
     "header band, table, big door number, GS1-128 SSCC, inverse box")
for i, sn in enumerate(("07A004508", "07A004509", "07A004510", "07A004511",
                        "07A004512"), 1):
    save("series-4x6-203-%d.pbm" % i, series(sn), 8,
         "parts label with Code 39 data-identifier fields (P, Q, V, S); "
         "serial %s is the only difference within the series" % sn)
save("logistics-100x150-152.pbm", logistics(), 6,
     "100x150 mm logistics label at 6 dots/mm (width a multiple of 8): "
     "addresses, SSCC text, data rows, two GS1-128 symbols")
save("asset-100x50-203.pbm", asset(), 8,
     "100x50 mm asset tag (width a multiple of 8): inverse header band, "
     "Code 128, DataMatrix, write-in lines")

# ---------------------------------------------------------------- README

def pkgver(p):
    try:
        return subprocess.run(["dpkg-query", "-W", "-f=${Version}", p],
                              capture_output=True, text=True).stdout or "?"
    except OSError:
        return "?"

vers = ", ".join("%s %s" % (p, pkgver(p)) for p in
                 ("imagemagick", "zint", "python3-pil", "fonts-dejavu-core"))
total = sum(f[6] for f in FILES)
with open(os.path.join(OUT, "README.md"), "w") as f:
    f.write("# Test data: label bitmap corpus\n\n")
    f.write("Page bitmaps of labels that the tests and the benchmarks print: "
            "round trips through every output form, the archive tests (which "
            "pin the exact archive of each page and unpack it with Debian's "
            "`lhasa`), output sizes and speed. The build hands this folder to "
            "the test and benchmark programs as `KAVRO_CORPUS_DIR` "
            "(`tests/CMakeLists.txt`, `bench/CMakeLists.txt`); "
            "`tests/runner_demo.cmake` and `bench/cli_print.sh` name it "
            "directly.\n\n")
    f.write("Every file is PBM P4 (raw): a header "
            "`P4\\n<width> <height>\\n`, then the rows top down, each padded to "
            "whole bytes, most significant bit = leftmost pixel, **1 = black** "
            "(the padding bits are 0). Note that the driver's own page bitmap "
            "has the opposite sense (0 = black), so a harness that "
            "loads these files into a surface inverts them.\n\n")
    f.write("| File | Pixels (w x h) | Width mod 8 | Dots/mm (dpi) | Bytes | "
            "Black | Inked x, y (inclusive) | Shows |\n"
            "|---|---|---|---|---|---|---|---|\n")
    for name, w, h, dpmm, shows, black, size, ink in FILES:
        f.write("| %s | %d x %d | %d | %d (%d) | %d | %.2f %% | %s | %s |\n" %
                (name, w, h, w % 8, dpmm, DPI[dpmm], size, 100.0 * black / (w * h),
                 ink, shows))
    f.write("\n%d files, %d bytes in all.\n\n" % (len(FILES), total))
    f.write("## Where the files came from\n\n")
    f.write("Every file here was made by `gen.sh`, beside this README, from "
            "label designs written for this project, with Debian's packages "
            "only (%s). An embedded Python program lays each label out with "
            "Pillow on a 1-bit page and draws text with the DejaVu fonts "
            "without anti-aliasing, as a one-bit rasteriser would; every "
            "barcode and 2D code is encoded by the zint command-line tool at "
            "one pixel per module and then drawn by the script with a whole "
            "number of dots per module (Code 39 at 2.5:1), so bars are exact. "
            "The shipping label is one design in 203-dpi design units, scaled "
            "by 1, 1.5 and 3, with fonts set in points and the logo dithered "
            "afresh at each resolution. The photo page is ImageMagick's "
            "`plasma:fractal` with `-seed 4711`, smoothed by upscaling, "
            "stretched with `-auto-level` and Floyd-Steinberg dithered to "
            "black and white with `-dither FloydSteinberg -remap "
            "pattern:gray50` (`-monochrome` was not used: in this ImageMagick "
            "it saturates large areas instead of diffusing the error); the "
            "noise page is Python's Mersenne Twister with seed 20240229. The "
            "sizes of the 4 x 6 inch pages are dpi x inches "
            "(812 x 1218, 1218 x 1827, 2436 x 3654); note that the page the "
            "driver itself sets up for a 101.6 x 152.4 mm label is one row "
            "taller at 8 dots/mm (812 x 1219) and 1219 x 1828 and "
            "2438 x 3657 at 12 and 24. All texts, names and addresses are "
            "invented; GS1 numbers use the 952 prefix reserved for examples. "
            "There are no dates or random seeds from the clock, so with the "
            "same package versions the output is identical bit for bit.\n\n"
            % vers)
    f.write("## Regenerating and checking\n\n")
    f.write("The files are checked in; nothing in the build regenerates them. "
            "To check that they are intact:\n\n"
            "    cd tests/data/corpus && sha256sum -c SHA256SUMS\n\n"
            "To make them again, install the packages and run the script, "
            "into a folder of its own so that the checked-in files stay "
            "as they are, and compare:\n\n"
            "    apt-get install -y imagemagick zint python3-pil fonts-dejavu-core\n"
            "    tests/data/corpus/gen.sh /tmp/corpus\n"
            "    (cd /tmp/corpus && sha256sum -c) < tests/data/corpus/SHA256SUMS\n\n"
            "Run without an argument, `gen.sh` rewrites this folder: every "
            "`*.pbm`, this README and `SHA256SUMS`. Other package versions "
            "can draw a glyph or dither a pixel differently, and the tests "
            "that pin exact archives (`tests/archive_golden.inc`) would then "
            "need new values.\n")
PYEOF

if command -v pamfile >/dev/null 2>&1; then
  for f in "$out"/*.pbm; do
    pamfile "$f" | grep -q "PBM raw" || { echo "gen.sh: netpbm rejects $f" >&2; exit 1; }
  done
fi
( cd "$out" && sha256sum -- *.pbm > SHA256SUMS )
set -- "$out"/*.pbm
echo "gen.sh: wrote $# files to $out ($(du -sh "$out" | cut -f1))"
