// Page image files: headers checked up front, pixels decoded when drawn.
//
// Both PBM forms are decoded from a byte stream that reads the file through a
// small buffer (or walks bytes already in memory), in bands of rows, so a
// page image costs one band and one buffer however large it is. The header is read again at each
// decode and must match the one checked; the pixels are checked as they come,
// so a file that is bad past its header fails while its page is drawn, with
// the same message the whole-file reader gives.
#include "picture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "image.h"
#include "open_flags.h"

namespace kavro::host {
namespace {

[[noreturn]] void Fail(const std::string& name, const std::string& what) {
  throw std::runtime_error(name + ": " + what);
}

constexpr size_t kStreamBuffer = 64 * 1024;

// The bytes of an image input, in order: from the file through a buffer, or
// from memory.
class ByteStream {
 public:
  explicit ByteStream(const ImageInput& input) : name_(input.name) {
    if (input.bytes) {
      start_ = next_ = reinterpret_cast<const uint8_t*>(input.bytes->data());
      end_ = next_ + input.bytes->size();
      size_ = input.bytes->size();
      return;
    }
    fd_ = open(input.path.c_str(), O_RDONLY | kOpenFlags);
    if (fd_ < 0) Fail(name_, std::string("cannot open: ") + std::strerror(errno));
    struct stat st {};
    if (fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) size_ = static_cast<uint64_t>(st.st_size);
    buffer_.resize(kStreamBuffer);
    start_ = next_ = end_ = buffer_.data();
  }
  ~ByteStream() {
    if (fd_ >= 0) close(fd_);
  }
  ByteStream(const ByteStream&) = delete;
  ByteStream& operator=(const ByteStream&) = delete;

  // The next byte without taking it; -1 at the end.
  int Peek() {
    if (next_ == end_ && !Refill()) return -1;
    return *next_;
  }
  int Get() {
    const int c = Peek();
    if (c >= 0) ++next_;
    return c;
  }
  // Reads n bytes into out; false when the input ends first. Long reads
  // from a file go straight into out once the window is used up.
  bool Read(uint8_t* out, size_t n) {
    while (n) {
      if (next_ == end_ && fd_ >= 0 && n >= buffer_.size()) {
        const size_t got = ReadFile(out, n);
        if (got == 0) return false;
        taken_ += got;
        out += got;
        n -= got;
        continue;
      }
      if (next_ == end_ && !Refill()) return false;
      const size_t take = std::min(n, static_cast<size_t>(end_ - next_));
      std::memcpy(out, next_, take);
      next_ += take;
      out += take;
      n -= take;
    }
    return true;
  }
  // Bytes taken so far.
  uint64_t offset() const { return taken_ + static_cast<uint64_t>(next_ - start_); }
  // The whole input's length when known (memory, regular files), else UINT64_MAX.
  uint64_t size() const { return size_; }

 private:
  // Up to n bytes of the file at its position; 0 at its end.
  size_t ReadFile(uint8_t* out, size_t n) {
    for (;;) {
      const ssize_t got = read(fd_, out, n);
      if (got >= 0) return static_cast<size_t>(got);
      if (errno != EINTR) Fail(name_, std::string("read failed: ") + std::strerror(errno));
    }
  }

  // A new window from the file; false at its end.
  bool Refill() {
    if (fd_ < 0) return false;
    taken_ += static_cast<uint64_t>(end_ - start_);
    const size_t got = ReadFile(buffer_.data(), buffer_.size());
    next_ = start_ = buffer_.data();
    end_ = next_ + got;
    return got > 0;
  }

  const std::string& name_;
  int fd_ = -1;
  std::vector<uint8_t> buffer_;  // files: the window's bytes
  const uint8_t* start_ = nullptr;  // the window: the buffer, or the whole of a memory input
  const uint8_t* next_ = nullptr;
  const uint8_t* end_ = nullptr;
  uint64_t taken_ = 0;  // bytes before the window
  uint64_t size_ = UINT64_MAX;
};

// ------------------------------------------------------------------ PBM
// Header tokens: skips white space and '#' comments.
void SkipSpace(ByteStream& in) {
  for (int c = in.Peek(); c >= 0; c = in.Peek()) {
    if (c == '#') {
      while (c >= 0 && c != '\n') {
        in.Get();
        c = in.Peek();
      }
    } else if (std::isspace(c)) {
      in.Get();
    } else {
      break;
    }
  }
}

int64_t Number(ByteStream& in, const std::string& name, const char* what) {
  SkipSpace(in);
  if (in.Peek() < 0 || !std::isdigit(in.Peek())) Fail(name, std::string("bad PBM header: expected ") + what);
  int64_t v = 0;
  while (in.Peek() >= 0 && std::isdigit(in.Peek())) {
    v = v * 10 + (in.Get() - '0');
    if (v > (1 << 24)) Fail(name, std::string("PBM ") + what + " too large");
  }
  return v;
}

size_t RowBytes(int32_t width) { return (static_cast<size_t>(width) + 7) / 8; }

// Reads a PBM header from the start of `in`, leaving it at the first pixel.
ImageHeader PbmHeader(ByteStream& in, const std::string& name) {
  const int p = in.Get(), form = in.Get();
  if (p != 'P' || (form != '1' && form != '4')) Fail(name, "not a PBM image (expected P1 or P4)");
  ImageHeader h;
  h.format = form == '4' ? ImageFormat::kPbmRaw : ImageFormat::kPbmPlain;
  h.width = static_cast<int32_t>(Number(in, name, "width"));
  h.height = static_cast<int32_t>(Number(in, name, "height"));
  if (h.width == 0 || h.height == 0) Fail(name, "PBM image has no pixels");
  if (uint64_t(h.width) * uint64_t(h.height) > kMaxImagePixels)
    Fail(name, "image too large (more than " + std::to_string(kMaxImagePixels) + " pixels)");
  if (h.format == ImageFormat::kPbmRaw) {
    // One white space character ends the header of the raw form.
    const int c = in.Get();
    if (c < 0 || !std::isspace(c)) Fail(name, "bad PBM header");
  }
  h.data_at = in.offset();
  return h;
}

// Decodes the pixels after the header in bands of up to `band` rows: rows
// [y, y + n) into place(y, n) (n rows of RowBytes(width) bytes, padding bits
// left clear), then done(rows, n) with them.
template <typename Place, typename Done>
void PbmRows(ByteStream& in, const ImageHeader& h, const std::string& name, int32_t band, Place&& place,
             Done&& done) {
  const size_t rb = RowBytes(h.width);
  const int spare = h.width % 8;
  const auto mask = static_cast<uint8_t>(spare ? 0xFF << (8 - spare) : 0xFF);
  for (int32_t y = 0; y < h.height; y += band) {
    const int32_t n = std::min(band, h.height - y);
    uint8_t* rows = place(y, n);
    if (h.format == ImageFormat::kPbmRaw) {
      if (!in.Read(rows, rb * static_cast<size_t>(n))) Fail(name, "PBM data truncated");
      if (spare)  // so that equal images compare equal
        for (int32_t r = 0; r < n; ++r) rows[static_cast<size_t>(r) * rb + rb - 1] &= mask;
    } else {
      std::memset(rows, 0, rb * static_cast<size_t>(n));
      for (int32_t r = 0; r < n; ++r) {
        uint8_t* row = rows + static_cast<size_t>(r) * rb;
        for (int32_t x = 0; x < h.width; ++x) {
          SkipSpace(in);
          const int c = in.Get();
          if (c < 0) Fail(name, "PBM data truncated");
          if (c != '0' && c != '1') Fail(name, "bad pixel in P1 data");
          if (c == '1') row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
      }
    }
    done(static_cast<const uint8_t*>(rows), n);
  }
}

// Opens a PBM input at its pixels, its header checked against the one seen
// when the job was checked.
void Reopen(ByteStream& in, const ImageHeader& want, const std::string& name) {
  const ImageHeader h = PbmHeader(in, name);
  if (h.format != want.format || h.width != want.width || h.height != want.height || h.data_at != want.data_at)
    Fail(name, "the image changed while the job was printing");
}

bool IsPngSignature(ByteStream& in) {
  uint8_t sig[8];
  return in.Read(sig, sizeof sig) && IsPng(sig);
}

}  // namespace

ImageHeader ReadImageHeader(const ImageInput& input) {
  {
    ByteStream in(input);
    if (in.Peek() != 'P') {
      if (!IsPngSignature(in)) Fail(input.name, "not a PBM or PNG image");
    } else {
      ImageHeader h = PbmHeader(in, input.name);
      // The raw form's length is known from its header: a short file fails now.
      if (h.format == ImageFormat::kPbmRaw && in.size() != UINT64_MAX &&
          in.size() - h.data_at < RowBytes(h.width) * static_cast<uint64_t>(h.height))
        Fail(input.name, "PBM data truncated");
      return h;
    }
  }
  return ReadPngHeader(input);
}

PbmFile::PbmFile(ImageInput input, const ImageHeader& header)
    : PictureSource(header.width, header.height), input_(std::move(input)), header_(header) {}

void PbmFile::ReadRows(const RowsFn& rows) const {
  ByteStream in(input_);
  Reopen(in, header_, input_.name);
  // Bands of about the stream's buffer, so that a band stays in the cache
  // between its decoding and its drawing.
  const size_t rb = RowBytes(header_.width);
  const auto band = static_cast<int32_t>(std::clamp<size_t>(kStreamBuffer / rb, 1, size_t(header_.height)));
  std::vector<uint8_t> buffer(rb * static_cast<size_t>(band));
  PbmRows(in, header_, input_.name, band, [&](int32_t, int32_t) { return buffer.data(); }, rows);
}

void MadePicture::ReadRows(const RowsFn& rows) const {
  const Pbm image = make_();
  rows(image.bits.data(), image.height);
}

void KeptPicture::ReadRows(const RowsFn& rows) const {
  if (!kept_.empty()) {
    rows(kept_.data(), height());
    return;
  }
  const uint64_t bytes = RowBytes(width()) * static_cast<uint64_t>(height());
  if (tried_ || bytes > budget_->bytes_left) {
    tried_ = true;
    source_->ReadRows(rows);
    return;
  }
  std::vector<uint8_t> all;
  all.reserve(bytes);
  source_->ReadRows([&](const uint8_t* band, int32_t count) {
    all.insert(all.end(), band, band + RowBytes(width()) * static_cast<size_t>(count));
  });
  tried_ = true;
  budget_->bytes_left -= bytes;
  kept_ = std::move(all);
  rows(kept_.data(), height());
}

Pbm DecodePbm(const ImageInput& input, const ImageHeader& header) {
  ByteStream in(input);
  Reopen(in, header, input.name);
  Pbm image;
  image.width = header.width;
  image.height = header.height;
  const size_t rb = image.row_bytes();
  image.bits.resize(rb * static_cast<size_t>(header.height));
  PbmRows(in, header, input.name, header.height,
          [&](int32_t y, int32_t) { return &image.bits[static_cast<size_t>(y) * rb]; }, [](const uint8_t*, int32_t) {});
  return image;
}

}  // namespace kavro::host
