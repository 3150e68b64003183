// The KPL interpreter. One pass over the stream, command by command.
//
// A command is the command character ("^") or the control character ("~")
// followed by a two-letter name ("^A" takes one letter and the font), then
// its parameters up to the next command or control character, split at the
// delimiter (","). The commands that carry data read it themselves: field
// data up to the next command character (taking role changes inside it),
// hexadecimal rows up to the announced size, binary and archive bytes by
// their announced count.
//
// A label is drawn into a Canvas as its fields arrive, OR-ed in, or XOR-ed
// while reverse printing is on. Without a fixed label size the canvas grows
// to hold what is drawn (capacity grows geometrically, so many small fields
// cost no more than one copy each doubling) and is cut to its extent at the
// label's end.
#include "kpl.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <tuple>

#include "fields.h"
#include "lh5.h"
#include "rows.h"

namespace kavro::printer {
namespace {

constexpr uint8_t kDefaultCommand = '^', kDefaultControl = '~', kDefaultDelimiter = ',';

// Field positions beyond this many dots either way are taken as this: no
// canvas reaches further.
constexpr int64_t kMostPosition = int64_t{1} << 28;
// Text and bar heights, bar widths: beyond these a field is refused.
constexpr int64_t kMostHeight = 32000;
constexpr int64_t kMostModule = 1000;
// Copies beyond this are taken as this.
constexpr int64_t kMostCopies = 99999999;

bool Blank(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && Blank(static_cast<uint8_t>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && Blank(static_cast<uint8_t>(s.back()))) s.remove_suffix(1);
  return s;
}

// A byte for a message: itself when printable, else \xHH.
std::string Printable(uint8_t c) {
  if (c >= 0x21 && c < 0x7F) return std::string(1, static_cast<char>(c));
  static constexpr char kHex[] = "0123456789ABCDEF";
  return std::string("\\x") + kHex[c >> 4] + kHex[c & 15];
}

std::string Quoted(std::string_view s) {
  std::string out = "'";
  for (const char c : s.substr(0, 40)) out += Printable(static_cast<uint8_t>(c));
  if (s.size() > 40) out += "...";
  return out + "'";
}

// The name a stored graphic is kept under: without a device ("R:") and
// without the ".GRF" extension, in upper case.
std::string GraphicName(std::string_view s) {
  s = Trim(s);
  if (const size_t colon = s.find(':'); colon != std::string_view::npos) s.remove_prefix(colon + 1);
  std::string name;
  for (const char c : s) name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (name.size() > 4 && name.ends_with(".GRF")) name.resize(name.size() - 4);
  return name;
}

// ------------------------------------------------------------------ pictures
// A picture to draw, not owned: rows of `stride` bytes, width x height dots.
// The rows from `present` on hold no data and are white.
struct View {
  const uint8_t* bits = nullptr;
  size_t stride = 0;
  int32_t width = 0, height = 0;
  int32_t present = 0;  // <= height
};

View Of(const Bitmap& b) { return {b.bits.data(), b.stride(), b.width, b.height, b.height}; }

// A graphic's bytes in rows of `row` bytes, the last row filled out with
// white. Made without clearing: the readers write the rows they reach, and
// the rows after those are white without being written.
struct Raster {
  std::vector<uint8_t> bits;  // capacity bytes
  size_t bytes = 0;  // the graphic's size
  size_t row = 1;    // bytes per row, > 0
  size_t rows = 0;   // rows written
  size_t capacity = 0;

  static size_t Padded(size_t bytes, size_t row) { return (bytes + row - 1) / row * row; }
  // A raster of `bytes` in rows of `row`, in `reuse`'s memory when it has
  // the room.
  static Raster Make(size_t bytes, size_t row, Raster reuse) {
    Raster r;
    r.bytes = bytes, r.row = row;
    const size_t padded = Padded(bytes, row);
    if (!reuse.bits.empty() && reuse.capacity >= padded && reuse.capacity <= 2 * padded) {
      r.bits = std::move(reuse.bits);
      r.capacity = reuse.capacity;
    } else {
      r.bits = std::vector<uint8_t>(std::max<size_t>(padded, 1));
      r.capacity = padded;
    }
    return r;
  }
  std::span<uint8_t> data() { return {bits.data(), bytes}; }
  // The memory, lent as `size` bytes (an image's), and taken back.
  std::vector<uint8_t> Lend(size_t size) {
    std::vector<uint8_t> lent = std::move(bits);
    lent.resize(size);
    return lent;
  }
  void TakeBack(std::vector<uint8_t> lent) {
    bits = std::move(lent);
    bits.resize(std::max<size_t>(capacity, 1));
  }
  // The first `written` rows hold data; a short last row among them is
  // filled out with white.
  void Written(size_t written) {
    rows = written;
    const size_t end = std::min(rows * row, bytes);
    std::memset(bits.data() + end, 0, rows * row - end);
  }
  View view() const {
    if (bytes == 0) return {};
    return {bits.data(), row, int32_t(8 * row), int32_t(Padded(bytes, row) / row), int32_t(rows)};
  }
};

// ------------------------------------------------------------------ canvas
// Copies n bits from src (from bit sx) onto dst (from bit dx), OR-ed or
// XOR-ed. Reads only the bits it copies, so the source's padding never shows.
template <bool kXor>
void BlitBits(uint8_t* dst, size_t dx, const uint8_t* src, size_t sx, size_t n) {
  auto apply = [](uint8_t& d, uint8_t s) {
    if constexpr (kXor)
      d ^= s;
    else
      d |= s;
  };
  if ((dx & 7) == 0 && (sx & 7) == 0) {
    // Whole bytes, eight at a time (the usual case: a page at 0,0).
    uint8_t* d = dst + dx / 8;
    const uint8_t* s = src + sx / 8;
    const size_t whole = n / 8;
    size_t i = 0;
    for (; i + 8 <= whole; i += 8) {
      uint64_t a, b;
      std::memcpy(&a, d + i, 8);
      std::memcpy(&b, s + i, 8);
      if constexpr (kXor)
        a ^= b;
      else
        a |= b;
      std::memcpy(d + i, &a, 8);
    }
    for (; i < whole; ++i) apply(d[i], s[i]);
    if (n & 7) apply(d[whole], s[whole] & uint8_t(0xFF << (8 - (n & 7))));
    return;
  }
  auto bit = [&](size_t at) { return (src[at >> 3] >> (7 - (at & 7))) & 1; };
  while (n && (dx & 7)) {
    if (bit(sx)) apply(dst[dx >> 3], uint8_t(0x80 >> (dx & 7)));
    ++dx, ++sx, --n;
  }
  const unsigned k = sx & 7;  // not 0 here, or both would have been aligned
  while (n >= 8) {
    // The 8 bits from sx lie in two source bytes, both inside the row.
    const size_t i = sx >> 3;
    apply(dst[dx >> 3], uint8_t(src[i] << k | src[i + 1] >> (8 - k)));
    dx += 8, sx += 8, n -= 8;
  }
  while (n) {
    if (bit(sx)) apply(dst[dx >> 3], uint8_t(0x80 >> (dx & 7)));
    ++dx, ++sx, --n;
  }
}

// n bits from byte-aligned src onto byte-aligned white dst.
void CopyBits(uint8_t* dst, const uint8_t* src, size_t n) {
  std::memcpy(dst, src, n / 8);
  if (n & 7) dst[n / 8] = src[n / 8] & uint8_t(0xFF << (8 - (n & 7)));
}

class Canvas {
 public:
  // A fixed canvas of size dots (ink beyond it is lost), or one that grows to
  // what is drawn, at most max_dots; it starts as `kept` (the image kept
  // from the label before), which may be empty.
  void Start(std::optional<std::pair<int32_t, int32_t>> size, uint64_t max_dots, Bitmap kept) {
    max_dots_ = max_dots;
    fixed_ = size.has_value();
    drawn_ = kept.width > 0 && kept.height > 0;
    if (!fixed_) {
      bits_ = std::move(kept);
      width_ = bits_.width, height_ = bits_.height;
      return;
    }
    width_ = size->first, height_ = size->second;
    if (kept.width == width_ && kept.height == height_) {
      bits_ = std::move(kept);
    } else {
      // The memory of the label before, when it was given back: cleared
      // when first drawn into, and then only where the drawing leaves it.
      bits_.width = width_, bits_.height = height_;
      bits_.bits = std::move(spare_);
      spare_ = {};
      bits_.bits.resize(bits_.stride() * size_t(height_));
      uncleared_ = true;
      Blit(Of(kept), 0, 0, false);
    }
  }

  // The memory of a finished label's image, for the next label.
  void Recycle(Bitmap image) {
    if (image.bits.capacity() > 0) spare_ = std::move(image.bits);
  }

  // Nothing drawn yet, and no image kept from the label before.
  bool fresh() const { return !drawn_; }
  // The size the canvas has when a picture of width x height dots is drawn
  // first at 0,0; nothing when that is beyond its bound.
  std::optional<std::pair<int32_t, int32_t>> SizeWith(int32_t width, int32_t height) const {
    if (fixed_) return std::pair{width_, height_};
    if (!Fits(width, height)) return std::nullopt;
    return std::pair{width, height};
  }
  // The label ends with an image from elsewhere: the canvas's memory is
  // kept for the next one, undrawn.
  void Abandon() {
    if (bits_.bits.capacity() > 0) spare_ = std::move(bits_.bits);
    bits_ = Bitmap();
    uncleared_ = false;
  }

  // False, with nothing drawn, when the canvas would have to grow beyond
  // its bound.
  bool Draw(const View& picture, int64_t left, int64_t top, bool reverse) {
    if (picture.width <= 0 || picture.height <= 0) return true;
    if (!fixed_) {
      const int64_t right = std::max<int64_t>(width_, left + picture.width);
      const int64_t bottom = std::max<int64_t>(height_, top + picture.height);
      if (!Fits(right, bottom)) return false;
      Grow(int32_t(right), int32_t(bottom));
    }
    Blit(picture, left, top, reverse);
    return true;
  }

  // The image, exactly as large as the canvas is.
  Bitmap Finish() {
    if (uncleared_) Clear();
    if (bits_.width == width_ && bits_.height == height_) return std::move(bits_);
    Bitmap out(width_, height_);
    for (int32_t y = 0; y < height_ && out.stride(); ++y)
      std::memcpy(out.bits.data() + size_t(y) * out.stride(), bits_.bits.data() + size_t(y) * bits_.stride(),
                  out.stride());
    bits_ = Bitmap();
    return out;
  }

 private:
  void Grow(int32_t width, int32_t height) {
    if (width > bits_.width || height > bits_.height) {
      int64_t w = std::max<int64_t>(width, bits_.width), h = std::max<int64_t>(height, bits_.height);
      // Room to grow into, when the bound allows it.
      const int64_t roomy_w = width > bits_.width ? std::max<int64_t>(w, bits_.width * 3 / 2) : w;
      const int64_t roomy_h = height > bits_.height ? std::max<int64_t>(h, bits_.height * 3 / 2) : h;
      if (uint64_t(roomy_w) * uint64_t(roomy_h) <= max_dots_) w = roomy_w, h = roomy_h;
      Bitmap grown;
      if (bits_.bits.empty() && spare_.capacity() > 0) {
        // Nothing to copy: the memory of the label before, cleared when
        // first drawn into.
        grown.width = int32_t(w), grown.height = int32_t(h);
        grown.bits = std::move(spare_);
        spare_ = {};
        grown.bits.resize(grown.stride() * size_t(h));
        uncleared_ = true;
      } else {
        grown = Bitmap{int32_t(w), int32_t(h)};
      }
      // A canvas 0 wide has rows of no bytes and nothing to copy.
      for (int32_t y = 0; y < bits_.height && bits_.stride(); ++y)
        std::memcpy(grown.bits.data() + size_t(y) * grown.stride(), bits_.bits.data() + size_t(y) * bits_.stride(),
                    bits_.stride());
      bits_ = std::move(grown);
    }
    width_ = std::max(width_, width), height_ = std::max(height_, height);
  }

  // Whether a growing canvas may be width x height dots.
  bool Fits(int64_t width, int64_t height) const {
    return uint64_t(width) <= max_dots_ && uint64_t(height) <= max_dots_ &&
           uint64_t(width) * uint64_t(height) <= max_dots_;
  }

  // Draws what of the picture falls inside the canvas's extent.
  void Blit(const View& p, int64_t left, int64_t top, bool reverse) {
    const int64_t x0 = std::max<int64_t>(left, 0), x1 = std::min<int64_t>(left + p.width, width_);
    const int64_t y0 = std::max<int64_t>(top, 0), y1 = std::min<int64_t>(top + p.present, height_);
    if (x0 >= x1 || y0 >= y1) return;
    if (uncleared_) {
      if (!reverse && left == 0 && x1 == width_) {
        CopyRows(p, top, y0, y1);  // whole rows, as in a page at 0,0
        drawn_ = true;
        return;
      }
      Clear();
    }
    const bool fresh = !drawn_;
    drawn_ = true;
    for (int64_t y = y0; y < y1; ++y) {
      uint8_t* d = bits_.bits.data() + size_t(y) * bits_.stride();
      const uint8_t* s = p.bits + size_t(y - top) * p.stride;
      if (reverse)
        BlitBits<true>(d, size_t(x0), s, size_t(x0 - left), size_t(x1 - x0));
      else if (fresh && (x0 & 7) == 0 && ((x0 - left) & 7) == 0)
        CopyBits(d + x0 / 8, s + (x0 - left) / 8, size_t(x1 - x0));  // onto white: a copy
      else
        BlitBits<false>(d, size_t(x0), s, size_t(x0 - left), size_t(x1 - x0));
    }
  }

  // The uncleared canvas white but for rows y0..y1, which are the
  // picture's (drawn from its left edge at 0, as wide as the canvas).
  void CopyRows(const View& p, int64_t top, int64_t y0, int64_t y1) {
    const size_t stride = bits_.stride();
    uint8_t* d = bits_.bits.data();
    std::memset(d, 0, size_t(y0) * stride);
    std::memset(d + size_t(y1) * stride, 0, size_t(height_ - y1) * stride);
    const uint8_t* s = p.bits + size_t(y0 - top) * p.stride;
    // The canvas's memory may be wider than its extent (room to grow into):
    // only the extent's bytes come from the picture, the rest stays white.
    const size_t used = (size_t(width_) + 7) / 8;
    if (p.stride == stride && used == stride) {
      std::memcpy(d + size_t(y0) * stride, s, size_t(y1 - y0) * stride);
    } else {
      for (int64_t y = y0; y < y1; ++y, s += p.stride) {
        std::memcpy(d + size_t(y) * stride, s, used);
        std::memset(d + size_t(y) * stride + used, 0, stride - used);
      }
    }
    // The dots past the width in the extent's last byte stay white.
    if (const int32_t spare = width_ % 8) {
      const uint8_t mask = uint8_t(0xFF << (8 - spare));
      for (int64_t y = y0; y < y1; ++y) d[size_t(y) * stride + used - 1] &= mask;
    }
    uncleared_ = false;
  }
  void Clear() {
    std::fill(bits_.bits.begin(), bits_.bits.end(), uint8_t{0});
    uncleared_ = false;
  }

  bool drawn_ = false;         // something was drawn: the canvas is not all white
  bool uncleared_ = false;     // the canvas holds an old label's bytes, to be cleared before use
  std::vector<uint8_t> spare_; // a finished image's memory, for the next canvas
  Bitmap bits_;                // capacity: at least width_ x height_
  int32_t width_ = 0, height_ = 0;  // the extent drawn (or the fixed size)
  bool fixed_ = false;
  uint64_t max_dots_ = 0;
};

// ------------------------------------------------------------------ interpreter
struct BarDefaults {
  int32_t module = 2;
  double ratio = 3.0;
  int32_t height = 10;
};

// The field being built, from its first command to "^FS".
struct Field {
  int64_t x = 0, y = 0;
  Origin origin = Origin::kTopLeft;
  enum Kind { kNone, kText, kBarcode } kind = kNone;
  TextSpec text;
  BarcodeSpec barcode;
  std::optional<std::string> data;
  std::string command;  // the command that chose the kind, for warnings
  size_t offset = 0;    // and where it was
};

class Interpreter {
 public:
  Interpreter(std::span<const uint8_t> in, const ViewOptions& options, const LabelCallback& on_label,
              const WarningCallback& on_warning)
      : in_(in), options_(options), on_label_(on_label), on_warning_(on_warning) {}

  StreamSummary Run() {
    CheckSize();
    try {
      Loop();
    } catch (const std::exception& e) {
      // Only memory can run out here; whatever it was, the caller hears of
      // it as a warning, as of any other stream it cannot print.
      if (callback_error_) std::rethrow_exception(callback_error_);
      in_label_ = false;
      Warn("", pos_,
           std::string(dynamic_cast<const std::bad_alloc*>(&e) ? "out of memory" : e.what()) +
               ": the rest of the stream is not read");
    }
    if (callback_error_) std::rethrow_exception(callback_error_);
    return summary_;
  }

 private:
  // ---------------------------------------------------------------- reading
  bool IsStop(uint8_t c) const { return c == command_ || c == control_; }
  size_t NextStop(size_t p) const {
    while (p < in_.size() && !IsStop(in_[p])) ++p;
    return p;
  }

  // The parameters from pos_ to the next command or control character.
  std::vector<std::string_view> Params() {
    const size_t end = NextStop(pos_);
    std::vector<std::string_view> out;
    std::string_view all(reinterpret_cast<const char*>(in_.data()) + pos_, end - pos_);
    pos_ = end;
    all = Trim(all);
    if (all.empty()) return out;
    for (size_t at = 0;;) {
      const size_t d = all.find(static_cast<char>(delimiter_), at);
      out.push_back(Trim(all.substr(at, d == std::string_view::npos ? std::string_view::npos : d - at)));
      if (d == std::string_view::npos) return out;
      at = d + 1;
    }
  }

  // `count` parameters, each ended by the delimiter, for the commands whose
  // data follows their last delimiter. False, with pos_ at what stopped it,
  // when a command character or the end comes first.
  bool HeaderFields(size_t count, std::vector<std::string_view>& out) {
    for (size_t i = 0; i < count; ++i) {
      size_t p = pos_;
      while (p < in_.size() && in_[p] != delimiter_ && !IsStop(in_[p])) ++p;
      if (p >= in_.size() || in_[p] != delimiter_) {
        pos_ = p;
        return false;
      }
      out.emplace_back(Trim({reinterpret_cast<const char*>(in_.data()) + pos_, p - pos_}));
      pos_ = p + 1;
    }
    return true;
  }

  static std::string_view Param(const std::vector<std::string_view>& p, size_t i) {
    return i < p.size() ? p[i] : std::string_view();
  }

  // A whole number, or nothing when the parameter is empty or (with a
  // warning) not a number.
  std::optional<int64_t> Number(std::string_view s, const char* what) {
    if (s.empty()) return std::nullopt;
    int64_t v = 0;
    const char* b = s.data();
    const char* e = s.data() + s.size();
    if (*b == '+') ++b;
    const auto [end, ec] = std::from_chars(b, e, v);
    if (ec != std::errc() || end != e) {
      Warn(what, Quoted(s) + " is not a whole number");
      return std::nullopt;
    }
    return v;
  }

  // A number from lo to hi, else (with a warning) nothing.
  std::optional<int64_t> Ranged(std::string_view s, int64_t lo, int64_t hi, const char* what) {
    const auto v = Number(s, what);
    if (v && (*v < lo || *v > hi)) {
      Warn(what, std::to_string(*v) + " is out of range (" + std::to_string(lo) + " to " + std::to_string(hi) + ")");
      return std::nullopt;
    }
    return v;
  }

  std::optional<bool> YesNo(std::string_view s, const char* what) {
    if (s.empty()) return std::nullopt;
    if (s == "Y" || s == "y") return true;
    if (s == "N" || s == "n") return false;
    Warn(what, Quoted(s) + " is neither Y nor N");
    return std::nullopt;
  }

  Rotation Orientation(std::string_view s) {
    if (s.empty() || s == "N") return Rotation::kNormal;
    if (s == "R") return Rotation::kRotated;
    if (s == "I") return Rotation::kInverted;
    if (s == "B") return Rotation::kBottomUp;
    Warn(name_.c_str(), Quoted(s) + " is not an orientation (N, R, I or B); N is used");
    return Rotation::kNormal;
  }

  // ---------------------------------------------------------------- warnings
  void Warn(const std::string& command, std::string what) { Warn(command, start_, std::move(what)); }
  void Warn(std::string command, size_t offset, std::string what) {
    ++summary_.warnings;
    const size_t shown = in_label_ ? label_.warnings.size() : outside_shown_;
    if (shown > options_.max_warnings) return;
    Warning w{std::move(command), offset, std::move(what)};
    if (shown == options_.max_warnings) w = {"", offset, "more warnings here are not shown"};
    if (in_label_) {
      label_.warnings.push_back(std::move(w));
    } else {
      ++outside_shown_;
      Tell(w);
    }
  }

  void Tell(const Warning& w) {
    if (!on_warning_ || callback_error_) return;
    try {
      on_warning_(w);
    } catch (...) {
      callback_error_ = std::current_exception();
    }
  }

  // ---------------------------------------------------------------- the loop
  void CheckSize() {
    if (!options_.size) return;
    const int64_t w = int64_t(options_.size->first) * options_.dpmm / 10;
    const int64_t h = int64_t(options_.size->second) * options_.dpmm / 10;
    if (w > 0 && h > 0 && uint64_t(w) * uint64_t(h) <= options_.max_canvas_dots) {
      size_ = std::pair{int32_t(w), int32_t(h)};
      return;
    }
    Warn("", 0,
         "a label of " + std::to_string(w) + " x " + std::to_string(h) +
             " dots is not possible; each label is as large as what it draws");
  }

  void Loop() {
    while (pos_ < in_.size() && !callback_error_) {
      const uint8_t c = in_[pos_];
      if (IsStop(c)) {
        Command();
        continue;
      }
      if (!Blank(c) && !stray_told_) {
        stray_told_ = true;
        Warn("", pos_, "bytes outside any command are ignored");
      }
      ++pos_;
    }
    if (in_label_) {
      Warn("^XA", label_.offset, "the stream ends inside this label (no ^XZ)");
      EndLabel();
    }
  }

  void Command() {
    start_ = pos_;
    const bool format = in_[pos_] == command_;
    const char prefix = format ? '^' : '~';
    ++pos_;
    name_ = std::string(1, prefix);
    // The name: two bytes ("A" and the font for ^A).
    for (size_t i = 0; i < 2; ++i) {
      if (pos_ + i >= in_.size()) {
        Warn(name_, start_, "the stream ends inside the command's name");
        pos_ = in_.size();
        return;
      }
      if (IsStop(in_[pos_ + i]) || Blank(in_[pos_ + i])) {
        if (i == 1 && format && std::toupper(in_[pos_]) == 'A') break;  // ^A without a font: below
        Warn(name_, start_, "a command character without a command");
        pos_ += i;
        return;
      }
    }
    const char a = static_cast<char>(std::toupper(in_[pos_]));
    if (format && a == 'A') {
      name_ = "^A";
      const uint8_t font = in_[pos_ + 1];
      if (IsStop(font) || Blank(font)) {
        Warn(name_, start_, "no font after ^A");
        ++pos_;
        Params();
        return;
      }
      pos_ += 2;
      name_ += Printable(uint8_t(std::toupper(font)));
      Font(static_cast<char>(std::toupper(font)));
      return;
    }
    const char b = static_cast<char>(std::toupper(in_[pos_ + 1]));
    pos_ += 2;
    name_ = std::string(1, prefix) + Printable(static_cast<uint8_t>(a)) + Printable(static_cast<uint8_t>(b));
    const int id = a << 8 | b;
    constexpr auto N = [](char x, char y) { return x << 8 | y; };
    if (format) {
      switch (id) {
        case N('X', 'A'): return LabelStart();
        case N('X', 'Z'): return LabelEnd();
        case N('F', 'O'): return FieldOrigin(Origin::kTopLeft);
        case N('F', 'T'): return FieldOrigin(Origin::kBaseline);
        case N('F', 'S'): Params(); return FieldEnd();
        case N('F', 'V'):
        case N('F', 'D'): return FieldData();
        case N('F', 'X'):
          while (pos_ < in_.size() && in_[pos_] != command_) ++pos_;  // a comment holds anything but ^
          return;
        case N('B', 'Y'): return BarDefaultsCommand();
        case N('B', '3'):
        case N('B', 'C'):
        case N('B', 'E'):
        case N('B', 'U'):
        case N('B', 'Z'):
        case N('B', 'S'): return Barcode(b);
        case N('G', 'B'): return GraphicBox();
        case N('G', 'F'):
        case N('I', 'M'):
          // A graphic makes the label one to print, even when it cannot be drawn.
          label_has_fields_ = label_has_fields_ || in_label_;
          return b == 'F' ? GraphicField() : Recall();
        case N('M', 'C'): return MemoryMode();
        case N('L', 'R'): return ReverseMode();
        case N('P', 'Q'): return Copies();
        case N('C', 'C'):
        case N('C', 'D'):
        case N('C', 'T'): return RoleChange(b);
        default: break;
      }
    } else {
      switch (id) {
        case N('D', 'G'): return StoreGraphic();
        case N('C', 'C'):
        case N('C', 'D'):
        case N('C', 'T'): return RoleChange(b);
        default: break;
      }
    }
    if (unknown_.insert(name_).second) Warn(name_, start_, "unknown command, skipped");
    pos_ = NextStop(pos_);
  }

  // "~CC" x: x is the command character from now on; "~CD" the delimiter,
  // "~CT" the control character.
  void RoleChange(char which) {
    if (pos_ >= in_.size()) {
      Warn(name_, start_, "the stream ends before the new character");
      return;
    }
    const uint8_t c = in_[pos_++];
    (which == 'C' ? command_ : which == 'D' ? delimiter_ : control_) = c;
  }

  // ---------------------------------------------------------------- labels
  void LabelStart() {
    Params();
    if (in_label_) {
      Warn("^XA", label_.offset, "no ^XZ before the next ^XA: the label ends there");
      EndLabel();
    }
    in_label_ = true;
    label_ = Label{};
    label_.offset = start_;
    label_has_fields_ = false;
    field_ = Field{};
    bars_ = BarDefaults{};
    unknown_.clear();
    outside_shown_ = 0;
    stray_told_ = false;
    canvas_.Start(size_, options_.max_canvas_dots, std::move(kept_));
    kept_ = Bitmap();
  }

  void LabelEnd() {
    Params();
    if (!in_label_) {
      Warn(name_, start_, "^XZ without a label");
      return;
    }
    EndLabel();
  }

  void EndLabel() {
    if (field_.kind != Field::kNone || field_.data) {
      Warn(field_.command.empty() ? "^FV" : field_.command, field_.offset, "the field has no ^FS; it ends with the label");
      FieldEnd();
    }
    Bitmap image;
    if (deferred_ && !keep_) {
      // The graphic's memory, lent.
      const View v = deferred_->view();
      std::tie(image.width, image.height) = *canvas_.SizeWith(v.width, v.height);
      image.bits = deferred_->Lend(image.stride() * size_t(image.height));
      lent_ = deferred_;
      deferred_ = nullptr;
      canvas_.Abandon();
    } else {
      DrawDeferred();
      image = canvas_.Finish();
    }
    const bool drawn = label_has_fields_;
    in_label_ = false;
    unknown_.clear();
    outside_shown_ = 0;
    stray_told_ = false;
    if (!drawn) {
      ++summary_.settings_only;
      for (const Warning& w : label_.warnings) Tell(w);
      label_ = Label{};
      PutAway(std::move(image));
      return;
    }
    label_.image = std::move(image);
    label_.number = ++summary_.labels;
    if (on_label_ && !callback_error_) {
      try {
        on_label_(label_);
      } catch (...) {
        callback_error_ = std::current_exception();
      }
    }
    Bitmap spent = std::move(label_.image);
    label_ = Label{};
    PutAway(std::move(spent));
  }

  // A finished label's image: the printer's kept memory, or memory for the
  // next label.
  void PutAway(Bitmap image) {
    if (lent_) {
      lent_->TakeBack(std::move(image.bits));
      lent_ = nullptr;
      return;
    }
    if (keep_)
      kept_ = std::move(image);
    else
      canvas_.Recycle(std::move(image));
  }

  // Commands that draw need a label to draw into.
  bool NeedLabel() {
    if (in_label_) return true;
    if (unknown_.insert(name_).second) Warn(name_, start_, "outside a label (no ^XA before it): ignored");
    return false;
  }

  void MemoryMode() {
    const auto p = Params();
    if (const auto y = YesNo(Param(p, 0), "^MC")) keep_ = !*y;
    else if (Param(p, 0).empty()) keep_ = false;
  }

  void ReverseMode() {
    const auto p = Params();
    if (const auto y = YesNo(Param(p, 0), "^LR")) reverse_ = *y;
    else if (Param(p, 0).empty()) reverse_ = false;
  }

  void Copies() {
    const auto p = Params();
    if (!NeedLabel()) return;
    if (const auto q = Number(Param(p, 0), "^PQ")) {
      if (*q < 1)
        Warn("^PQ", std::to_string(*q) + " copies is not possible; 1 is printed");
      else
        label_.copies = int(std::min(*q, kMostCopies));
    }
  }

  // ---------------------------------------------------------------- fields
  void FieldOrigin(Origin origin) {
    const auto p = Params();
    if (!NeedLabel()) return;
    auto at = [&](size_t i) -> int64_t {
      const auto v = Number(Param(p, i), name_.c_str());
      if (!v) return 0;
      if (*v < -kMostPosition || *v > kMostPosition) {
        Warn(name_, std::to_string(*v) + " is beyond any label; taken as " + std::to_string(kMostPosition));
        return std::clamp(*v, -kMostPosition, kMostPosition);
      }
      return *v;
    };
    field_.x = at(0), field_.y = at(1);
    field_.origin = origin;
  }

  void Font(char font) {
    const auto p = Params();
    if (!NeedLabel()) return;
    field_.kind = Field::kText;
    field_.command = name_, field_.offset = start_;
    field_.text = TextSpec{};
    field_.text.font = font;
    field_.text.rotation = Orientation(Param(p, 0));
    field_.text.height = int32_t(Ranged(Param(p, 1), 0, kMostHeight, name_.c_str()).value_or(0));
    field_.text.width = int32_t(Ranged(Param(p, 2), 0, kMostHeight, name_.c_str()).value_or(0));
  }

  void BarDefaultsCommand() {
    const auto p = Params();
    if (!NeedLabel()) return;
    if (const auto m = Ranged(Param(p, 0), 1, kMostModule, "^BY")) bars_.module = int32_t(*m);
    if (const std::string_view r = Param(p, 1); !r.empty()) {
      double v = 0;
      const auto [end, ec] = std::from_chars(r.data(), r.data() + r.size(), v);
      if (ec != std::errc() || end != r.data() + r.size() || !(v >= 1.0 && v <= 10.0))
        Warn("^BY", Quoted(r) + " is not a wide to narrow ratio (2.0 to 3.0)");
      else
        bars_.ratio = v;
    }
    if (const auto h = Ranged(Param(p, 2), 1, kMostHeight, "^BY")) bars_.height = int32_t(*h);
  }

  // The parameters of each symbology, in their order after the orientation:
  //   ^B3 o,e,h,f,g   (e: the mod 43 check digit)
  //   ^BC ^BE ^BU ^BZ ^BS o,h,f,g
  // h the bar height (^BY's when omitted), f the interpretation line, g that
  // line above the code.
  void Barcode(char symbology) {
    const auto p = Params();
    if (!NeedLabel()) return;
    field_.kind = Field::kBarcode;
    field_.command = name_, field_.offset = start_;
    BarcodeSpec& b = field_.barcode;
    b = BarcodeSpec{};
    b.symbology = symbology;
    b.module = bars_.module, b.ratio = bars_.ratio, b.height = bars_.height;
    b.rotation = Orientation(Param(p, 0));
    size_t i = 1;
    if (symbology == '3') b.check_digit = YesNo(Param(p, i++), "^B3").value_or(false);
    if (const auto h = Ranged(Param(p, i++), 1, kMostHeight, name_.c_str())) b.height = int32_t(*h);
    b.interpretation = YesNo(Param(p, i++), name_.c_str()).value_or(symbology != 'Z');
    b.line_above = YesNo(Param(p, i++), name_.c_str()).value_or(symbology == 'S');
  }

  // Field data up to the next command character. A role change inside it
  // ("~CC" and the new character) takes effect at once and is not data.
  void FieldData() {
    std::string data;
    bool cut = false;
    size_t p = pos_;
    while (p < in_.size()) {
      const uint8_t c = in_[p];
      if (c == command_) break;
      if (c == control_ && p + 2 < in_.size() && std::toupper(in_[p + 1]) == 'C') {
        const int which = std::toupper(in_[p + 2]);
        if (which == 'C' || which == 'D' || which == 'T') {
          if (p + 3 >= in_.size()) {
            Warn("~C" + std::string(1, char(which)), p, "the stream ends before the new character");
            p = in_.size();
            break;
          }
          (which == 'C' ? command_ : which == 'D' ? delimiter_ : control_) = in_[p + 3];
          p += 4;
          continue;
        }
      }
      if (data.size() < options_.max_field_data)
        data += static_cast<char>(c);
      else
        cut = true;
      ++p;
    }
    pos_ = p;
    if (!NeedLabel()) return;
    if (cut) Warn(name_, "field data beyond " + std::to_string(options_.max_field_data) + " bytes is cut");
    if (field_.data) Warn(name_, "a second ^FV in one field replaces the first");
    field_.data = std::move(data);
    if (field_.command.empty()) field_.command = name_, field_.offset = start_;
  }

  void FieldEnd() {
    Field f = std::move(field_);
    field_ = Field{};
    if (!in_label_) return;
    if (!f.data || f.kind == Field::kNone) {
      if (f.data && f.kind == Field::kNone) {
        // Data with no font: the default font's own size.
        f.kind = Field::kText;
        f.text = TextSpec{};
      } else {
        return;  // an origin or a graphic's field end: nothing more to draw
      }
    }
    label_has_fields_ = true;
    FieldRecord record{f.command, f.offset, int32_t(f.x), int32_t(f.y), *f.data, false};
    std::string why;
    std::optional<Ink> ink;
    if (f.kind == Field::kText) {
      f.text.x = int32_t(f.x), f.text.y = int32_t(f.y), f.text.origin = f.origin;
      f.text.data = std::move(*f.data);
      ink = DrawText(f.text, &why);
    } else {
      f.barcode.x = int32_t(f.x), f.barcode.y = int32_t(f.y), f.barcode.origin = f.origin;
      f.barcode.data = std::move(*f.data);
      ink = DrawBarcode(f.barcode, &why);
    }
    if (!ink) {
      Warn(f.command, f.offset, why.empty() ? "the field cannot be drawn" : why);
    } else if (Place(Of(ink->picture), ink->left, ink->top, f.command, f.offset)) {
      ++label_.fields;
      record.drawn = true;
    }
    label_.records.push_back(std::move(record));
  }

  bool Place(const View& picture, int64_t left, int64_t top, const std::string& command, size_t offset) {
    DrawDeferred();
    if (canvas_.Draw(picture, left, top, reverse_)) return true;
    Warn(command, offset,
         "the field reaches beyond the largest label (" + std::to_string(options_.max_canvas_dots) +
             " dots): not drawn");
    return false;
  }

  // A stored or field graphic at the field origin. One that is the whole of
  // a fresh label (a page at 0,0) is not copied onto the canvas: the label's
  // image is lent the graphic's memory for as long as the label is out,
  // unless something else is drawn first, the graphic changes, or the image
  // is kept for the next label; then it is drawn after all.
  bool PlaceRaster(Raster& r) {
    if (!in_label_) return false;
    const View v = r.view();
    if (reverse_ || deferred_ || !canvas_.fresh() || v.height == 0 || v.present != v.height) return PlaceGraphic(v);
    const int64_t top = field_.origin == Origin::kBaseline ? field_.y - v.height : field_.y;
    const auto size = canvas_.SizeWith(v.width, v.height);
    if (field_.x != 0 || top != 0 || !size || size->second != v.height || (size->first + 7) / 8 != int64_t(r.row))
      return PlaceGraphic(v);
    // The dots past the label's width in each row's last byte are white.
    if (const int32_t spare = size->first % 8) {
      const uint8_t past = uint8_t(0xFF >> spare);
      for (size_t y = 0; y < size_t(v.height); ++y)
        if (r.bits[y * r.row + r.row - 1] & past) return PlaceGraphic(v);
    }
    label_has_fields_ = true;
    ++label_.graphics;
    deferred_ = &r;
    return true;
  }

  // The field graphics' raster, made again for `bytes` in rows of `row`
  // (drawn first, when the label holds it by reference).
  void RemakeScratch(size_t bytes, size_t row) {
    if (deferred_ == &scratch_) DrawDeferred();
    scratch_ = Raster::Make(bytes, row, std::move(scratch_));
  }

  // The graphic drawn by reference, onto the canvas now.
  void DrawDeferred() {
    if (!deferred_) return;
    Raster* r = deferred_;
    deferred_ = nullptr;
    canvas_.Draw(r->view(), 0, 0, false);
  }

  // A picture at the field origin: its top left corner for "^FO", its
  // bottom left corner for "^FT".
  bool PlaceGraphic(const View& picture) {
    if (!in_label_) return false;
    label_has_fields_ = true;
    const int64_t top = field_.origin == Origin::kBaseline ? field_.y - picture.height : field_.y;
    if (!Place(picture, field_.x, top, name_, start_)) return false;
    ++label_.graphics;
    return true;
  }

  // ---------------------------------------------------------------- graphics
  // Checks a graphic's announced size and row width; nothing when they
  // cannot be, with a warning.
  std::optional<std::pair<size_t, size_t>> GraphicSize(std::optional<int64_t> total, std::optional<int64_t> row) {
    if (!total || !row) {
      Warn(name_, "the graphic's size or bytes per row is missing");
      return std::nullopt;
    }
    if (*total < 0 || *row < 0 || (*total > 0 && *row == 0)) {
      Warn(name_, "a graphic of " + std::to_string(*total) + " bytes in rows of " + std::to_string(*row) +
                      " bytes is not possible");
      return std::nullopt;
    }
    // An empty graphic (a page turned with fewer than 8 rows) prints nothing
    // but is a graphic all the same.
    if (*total == 0) return std::pair{size_t{0}, size_t{1}};
    if (uint64_t(*total) > options_.max_graphic_bytes) {
      Warn(name_, "a graphic of " + std::to_string(*total) + " bytes is larger than the printer takes (" +
                      std::to_string(options_.max_graphic_bytes) + ")");
      return std::nullopt;
    }
    if (*row > *total) {
      Warn(name_, std::to_string(*row) + " bytes per row is more than the graphic's " + std::to_string(*total));
      return std::nullopt;
    }
    return std::pair{size_t(*total), size_t(*row)};
  }

  // Hexadecimal rows into `out`, with the warnings of what was wrong.
  // Returns the rows written.
  size_t HexRows(std::span<uint8_t> out, size_t row) {
    const HexRead r = ReadHexRows(in_, pos_, out, row, command_, control_);
    if (r.bad_at != SIZE_MAX)
      Warn(name_, r.bad_at, r.bad + (r.bad_at < in_.size() ? " (" + Printable(in_[r.bad_at]) + ", skipped)" : ""));
    if (r.cancelled) {
      Warn(name_, r.end - (sizeof kCancelMessage - 1),
           "the job was cancelled here: the graphic ends after " + std::to_string(r.bytes / row) + " of " +
               std::to_string((out.size() + row - 1) / row) + " rows");
    } else if (r.bytes < out.size()) {
      Warn(name_, r.end,
           "the data ends after " + std::to_string(r.bytes) + " of " + std::to_string(out.size()) +
               " bytes; the rest is white");
    }
    pos_ = r.end;
    if (r.bytes == out.size()) {
      // What follows complete data should be the next command.
      size_t p = pos_;
      while (p < in_.size() && Blank(in_[p])) ++p;
      if (p < in_.size() && !IsStop(in_[p]) && !CancelMessageAt(in_, p)) {
        const size_t end = NextStop(p);
        Warn(name_, p, std::to_string(end - p) + " bytes after the announced " + std::to_string(out.size()) +
                           " bytes of data are ignored");
        pos_ = end;
      } else if (CancelMessageAt(in_, p)) {
        pos_ = p + sizeof kCancelMessage - 1;  // cancelled after the last row: nothing is missing
      }
    }
    return r.rows;
  }

  // "~DG" name "," total "," row "," and hexadecimal rows: stored under the
  // name until replaced.
  void StoreGraphic() {
    std::vector<std::string_view> h;
    if (!HeaderFields(3, h)) {
      Warn(name_, "expected NAME,TOTAL,ROW, before the data");
      pos_ = NextStop(pos_);
      return;
    }
    const std::string name = GraphicName(h[0]);
    const auto size = GraphicSize(Number(h[1], "~DG"), Number(h[2], "~DG"));
    if (name.empty()) Warn(name_, "the graphic has no name");
    const auto old = store_.find(name);
    const size_t freed = old == store_.end() ? 0 : old->second.capacity;
    if (size && store_bytes_ - freed + Raster::Padded(size->first, size->second) > options_.max_graphic_bytes) {
      Warn(name_, "no room for " + std::to_string(size->first) + " more bytes of stored graphics (at most " +
                      std::to_string(options_.max_graphic_bytes) + " in all)");
    } else if (size && !name.empty()) {
      // A graphic stored again under its name (TMP, each label) reuses its memory.
      Raster reuse;
      if (old != store_.end()) {
        if (deferred_ == &old->second) DrawDeferred();
        store_bytes_ -= freed;
        reuse = std::move(old->second);
        store_.erase(old);
      }
      Raster graphic = Raster::Make(size->first, size->second, std::move(reuse));
      graphic.Written(HexRows(graphic.data(), size->second));
      store_bytes_ += graphic.capacity;
      store_[name] = std::move(graphic);
      return;
    }
    pos_ = NextStop(pos_);
  }

  // "^GB" width "," height "," thickness "," colour: a box outlined that
  // thick (filled when the thickness reaches its middle), at the field
  // origin. Corner rounding is not drawn.
  void GraphicBox() {
    const std::vector<std::string_view> p = Params();
    if (!NeedLabel()) return;
    label_has_fields_ = true;
    const int64_t t = Ranged(Param(p, 2), 1, kMostPosition, "^GB").value_or(1);
    const int64_t w = std::max(Ranged(Param(p, 0), 0, kMostPosition, "^GB").value_or(t), t);
    const int64_t h = std::max(Ranged(Param(p, 1), 0, kMostPosition, "^GB").value_or(t), t);
    const std::string_view colour = Param(p, 3);
    if (!colour.empty() && colour != "B" && colour != "W")
      Warn("^GB", Quoted(colour) + " is not a colour (B or W); B is used");
    if (uint64_t(w) * uint64_t(h) > options_.max_canvas_dots) {
      Warn("^GB", "a box of " + std::to_string(w) + " x " + std::to_string(h) + " dots is larger than any label");
      return;
    }
    Bitmap box{int32_t(w), int32_t(h)};
    if (colour != "W") {
      for (int32_t y = 0; y < box.height; ++y) {
        uint8_t* row = box.bits.data() + size_t(y) * box.stride();
        if (y < t || y >= h - t) {
          std::memset(row, 0xFF, box.stride());
          if (w % 8) row[box.stride() - 1] = uint8_t(0xFF << (8 - w % 8));
        } else {
          for (int32_t x = 0; x < box.width; ++x)
            if (x < t || x >= w - t) box.Set(x, y);
        }
      }
    }
    PlaceGraphic(Of(box));
  }

  // "^IM" name: the stored graphic at the field origin.
  void Recall() {
    const std::vector<std::string_view> p = Params();
    if (!NeedLabel()) return;
    const std::string name = GraphicName(Param(p, 0));
    const auto it = store_.find(name);
    if (it == store_.end()) {
      Warn(name_, "no stored graphic " + Quoted(name));
      return;
    }
    PlaceRaster(it->second);
  }

  // "^GF" form "," field bytes "," total "," row "," and the data: hexadecimal
  // rows (A) up to the total, or exactly `field bytes` bytes, binary (B) or
  // an archive (C) that unpacks to the total.
  void GraphicField() {
    std::vector<std::string_view> h;
    if (pos_ >= in_.size() || IsStop(in_[pos_])) {
      Warn(name_, "no graphic form after ^GF");
      return;
    }
    const char form = static_cast<char>(std::toupper(in_[pos_]));
    if (!HeaderFields(4, h) || h[0].size() != 1) {
      Warn(name_, "expected FORM,BYTES,TOTAL,ROW, before the data");
      pos_ = NextStop(pos_);
      return;
    }
    name_ += form;
    if (form != 'A' && form != 'B' && form != 'C') {
      Warn(name_, "unknown graphic form " + Printable(uint8_t(form)) + " (A, B or C)");
      pos_ = NextStop(pos_);
      return;
    }
    const auto field_bytes = Number(h[1], name_.c_str());
    const auto total = Number(h[2], name_.c_str());
    const auto size = GraphicSize(total ? total : field_bytes, Number(h[3], name_.c_str()));
    if (form == 'A') {
      if (!size) {
        pos_ = NextStop(pos_);
        return;
      }
      RemakeScratch(size->first, size->second);
      scratch_.Written(HexRows(scratch_.data(), size->second));
      if (NeedLabel()) PlaceRaster(scratch_);
      return;
    }
    // Binary and archive data is counted, whatever it holds.
    const size_t left = in_.size() - pos_;
    if (!field_bytes || *field_bytes < 0) {
      Warn(name_, "the field's byte count is missing; its data cannot be told from commands");
      return;
    }
    size_t take = size_t(std::min<uint64_t>(uint64_t(*field_bytes), left));
    auto cut_short = [&] {
      if (take < uint64_t(*field_bytes))
        Warn(name_, "the stream ends " + std::to_string(take) + " bytes into " + std::to_string(*field_bytes) +
                        " bytes of data");
    };
    if (!size) {
      cut_short();
      pos_ += take;
      return;
    }
    const size_t row = size->second;
    if (form == 'B') {
      const size_t copy = std::min(take, size->first);
      // A cancelled job writes its message after a whole row.
      size_t k = 0;
      for (; k < copy; k += row) {
        if (in_[pos_ + k] == kCancelMessage[0] && CancelMessageAt(in_, pos_ + k)) {
          Warn(name_, pos_ + k,
               "the job was cancelled here: the graphic ends after " + std::to_string(k / row) + " of " +
                   std::to_string((size->first + row - 1) / row) + " rows");
          take = k + sizeof kCancelMessage - 1;
          break;
        }
      }
      const size_t given = std::min(k, copy);
      // Cancelled after the last row: the message follows the data, and
      // nothing is missing.
      if (k >= copy && CancelMessageAt(in_, pos_ + take)) take += sizeof kCancelMessage - 1;
      if (given == copy) {
        cut_short();
        if (uint64_t(*field_bytes) != size->first)
          Warn(name_, std::to_string(*field_bytes) + " bytes of data for a graphic of " +
                          std::to_string(size->first) + " bytes");
      }
      if (NeedLabel()) {
        if (given == size->first && given % row == 0) {
          // All there, whole rows: drawn from the stream itself.
          PlaceGraphic({in_.data() + pos_, row, int32_t(8 * row), int32_t(given / row), int32_t(given / row)});
        } else {
          RemakeScratch(size->first, row);
          std::memcpy(scratch_.bits.data(), in_.data() + pos_, given);
          const size_t rows = (given + row - 1) / row;
          std::memset(scratch_.bits.data() + given, 0, rows * row - given);
          scratch_.rows = rows;
          PlaceRaster(scratch_);
        }
      }
      pos_ += take;
      return;
    }
    cut_short();
    Unpacked u = Unpack(in_.subspan(pos_, take), size->first);
    pos_ += take;
    if (!u.ok) {
      Warn(name_, pos_ - take, "the archive cannot be unpacked: " + u.error);
      return;
    }
    if (u.data.size() != size->first)
      Warn(name_, pos_ - take, "the archive holds " + std::to_string(u.data.size()) + " bytes, the field announces " +
                                   std::to_string(size->first));
    u.data.resize(Raster::Padded(size->first, row));
    if (NeedLabel())
      PlaceGraphic({u.data.data(), row, int32_t(8 * row), int32_t(u.data.size() / row), int32_t(u.data.size() / row)});
  }

  // ---------------------------------------------------------------- state
  std::span<const uint8_t> in_;
  const ViewOptions& options_;
  const LabelCallback& on_label_;
  const WarningCallback& on_warning_;
  std::exception_ptr callback_error_;
  StreamSummary summary_;
  std::optional<std::pair<int32_t, int32_t>> size_;  // the fixed canvas, in dots

  size_t pos_ = 0;    // the next byte to read
  size_t start_ = 0;  // where the command being read starts
  std::string name_;  // its name, "^FO"
  uint8_t command_ = kDefaultCommand, control_ = kDefaultControl, delimiter_ = kDefaultDelimiter;

  // The printer's state across labels.
  bool keep_ = false;     // ^MCN: the image stays for the next label
  bool reverse_ = false;  // ^LRY: fields invert what lies under their ink
  Bitmap kept_;
  std::map<std::string, Raster> store_;  // stored graphics by name
  size_t store_bytes_ = 0;
  Raster scratch_;  // the bytes of the last "^GFA" or short "^GFB", reused
  Raster* deferred_ = nullptr;  // the label's graphic, drawn by reference (PlaceRaster)
  Raster* lent_ = nullptr;      // the graphic whose memory the label's image is, while it is out

  // The label being drawn.
  bool in_label_ = false;
  Label label_;
  bool label_has_fields_ = false;  // a field or graphic was met, drawn or not
  Canvas canvas_;
  Field field_;
  BarDefaults bars_;
  std::set<std::string> unknown_;  // names already warned of in this label (or between labels)
  size_t outside_shown_ = 0;       // warnings told outside labels since the last label
  bool stray_told_ = false;        // bytes outside commands were warned of, in this label or gap
};

}  // namespace

StreamSummary Interpret(std::span<const uint8_t> stream, const ViewOptions& options, const LabelCallback& on_label,
                        const WarningCallback& on_warning) {
  Interpreter interpreter(stream, options, on_label, on_warning);
  return interpreter.Run();
}

Interpretation InterpretAll(std::span<const uint8_t> stream, const ViewOptions& options) {
  Interpretation out;
  out.summary = Interpret(
      stream, options, [&](const Label& l) { out.labels.push_back(l); },
      [&](const Warning& w) { out.warnings.push_back(w); });
  return out;
}

}  // namespace kavro::printer
