// PNG page images in a build without libpng (Windows): a PNG is recognised
// by its signature and refused, saying why.
#include <cstring>
#include <stdexcept>

#include "image.h"
#include "picture.h"

namespace kavro::host {
namespace {

[[noreturn]] void Unavailable(const std::string& name) {
  throw std::runtime_error(name + ": PNG images are not available in this build");
}

}  // namespace

bool IsPng(std::span<const uint8_t> bytes) {
  static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  return bytes.size() >= 8 && std::memcmp(bytes.data(), kSignature, 8) == 0;
}

GreyImage DecodePng(std::span<const uint8_t>, const std::string& name) { Unavailable(name); }

ImageHeader ReadPngHeader(const ImageInput& input) { Unavailable(input.name); }

GreyImage DecodePng(const ImageInput& input, const ImageHeader&) { Unavailable(input.name); }

}  // namespace kavro::host
