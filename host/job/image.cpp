// PNG page images, decoded to grey levels through libpng.
#include "image.h"

#include <png.h>

#include <cstring>
#include <stdexcept>

namespace kavro::host {
namespace {

[[noreturn]] void Fail(const std::string& name, const std::string& what) {
  throw std::runtime_error(name + ": " + what);
}

}  // namespace

bool IsPng(std::span<const uint8_t> bytes) {
  return bytes.size() >= 8 && png_sig_cmp(bytes.data(), 0, 8) == 0;
}

GreyImage DecodePng(std::span<const uint8_t> bytes, const std::string& name) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  struct Release {
    png_image* p;
    ~Release() { png_image_free(p); }
  } release{&png};
  if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size()))
    Fail(name, std::string("not a readable PNG image (") + png.message + ")");
  if (uint64_t{png.width} * png.height > kMaxImagePixels)
    Fail(name, "image too large (more than " + std::to_string(kMaxImagePixels) + " pixels)");
  png.format = PNG_FORMAT_GRAY;
  GreyImage out;
  out.width = static_cast<int32_t>(png.width);
  out.height = static_cast<int32_t>(png.height);
  out.luma.resize(size_t{png.width} * png.height);
  png_color white{255, 255, 255};
  if (!png_image_finish_read(&png, &white, out.luma.data(), static_cast<png_int_32>(png.width), nullptr))
    Fail(name, std::string("bad PNG data (") + png.message + ")");
  return out;
}

}  // namespace kavro::host
