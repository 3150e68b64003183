// PNG page images, decoded to grey levels through libpng's simplified reader,
// whole (the colour handling is libpng's: alpha composited on white in
// linear light, colour reduced to luminance).
#include "image.h"

#include <png.h>

#include <cstring>
#include <stdexcept>

#include "picture.h"

namespace kavro::host {
namespace {

[[noreturn]] void Fail(const std::string& name, const std::string& what) {
  throw std::runtime_error(name + ": " + what);
}

// A PNG opened with its header read, refused when too large; freed with it.
class PngReader {
 public:
  // Keeps only references to the bytes and the name, so both must outlive the reader: libpng goes
  // back to the bytes in Finish().
  PngReader(std::span<const uint8_t> bytes, const std::string& name) : name_(name) {
    Start();
    Check(png_image_begin_read_from_memory(&png_, bytes.data(), bytes.size()));
  }
  explicit PngReader(const ImageInput& input) : name_(input.name) {
    Start();
    // Bytes already in memory win; the path is opened only when there are none.
    Check(input.bytes ? png_image_begin_read_from_memory(&png_, input.bytes->data(), input.bytes->size())
                      : png_image_begin_read_from_file(&png_, input.path.c_str()));
  }
  ~PngReader() { png_image_free(&png_); }
  PngReader(const PngReader&) = delete;
  PngReader& operator=(const PngReader&) = delete;

  int32_t width() const { return static_cast<int32_t>(png_.width); }
  int32_t height() const { return static_cast<int32_t>(png_.height); }

  // The pixels as grey levels.
  GreyImage Finish() {
    // One byte a pixel and no alpha channel, which is why the read below needs a background colour
    // to blend transparent pixels into.
    png_.format = PNG_FORMAT_GRAY;
    GreyImage out;
    out.width = width();
    out.height = height();
    out.luma.resize(size_t{png_.width} * png_.height);
    png_color white{255, 255, 255};
    // The row stride equals the width and is positive, so rows land top down without padding, as
    // GreyImage requires.
    if (!png_image_finish_read(&png_, &white, out.luma.data(), static_cast<png_int_32>(png_.width), nullptr))
      Fail(name_, std::string("bad PNG data (") + png_.message + ")");
    return out;
  }

 private:
  // libpng wants the structure zeroed and its version set before a read begins, so both
  // constructors call this first.
  void Start() {
    std::memset(&png_, 0, sizeof png_);
    png_.version = PNG_IMAGE_VERSION;
  }
  void Check(int ok) {
    if (!ok) Fail(name_, std::string("not a readable PNG image (") + png_.message + ")");
    // Multiplied in 64 bits, because a 32-bit product could wrap below the limit: 65536 x 65536
    // would become 0.
    if (uint64_t{png_.width} * png_.height > kMaxImagePixels)
      Fail(name_, "image too large (more than " + std::to_string(kMaxImagePixels) + " pixels)");
  }

  const std::string& name_;
  png_image png_;
};

}  // namespace

bool IsPng(std::span<const uint8_t> bytes) {
  // The length is tested first, so a shorter input is false without reading past its end.
  return bytes.size() >= 8 && png_sig_cmp(bytes.data(), 0, 8) == 0;
}

GreyImage DecodePng(std::span<const uint8_t> bytes, const std::string& name) { return PngReader(bytes, name).Finish(); }

// Reads no pixels: the reader is opened for its size, then freed on return.
ImageHeader ReadPngHeader(const ImageInput& input) {
  const PngReader reader(input);
  ImageHeader h;
  h.format = ImageFormat::kPng;
  h.width = reader.width();
  h.height = reader.height();
  return h;
}

GreyImage DecodePng(const ImageInput& input, const ImageHeader& header) {
  PngReader reader(input);
  // The input is opened afresh here, so its size may no longer be the one ReadPngHeader reported;
  // a mismatch throws before any pixel is decoded.
  if (reader.width() != header.width || reader.height() != header.height)
    Fail(input.name, "the image changed while the job was printing");
  return reader.Finish();
}

}  // namespace kavro::host
