// libjpeg reports errors through a callback that must not return; it jumps
// back to the decoder here (nothing between the two has a destructor to
// skip: the rows are libjpeg's own memory), which then throws.
#include "jpeg.h"

#include <csetjmp>
#include <cstdio>
#include <stdexcept>
#include <vector>

// After <cstdio>, which it needs.
#include <jpeglib.h>

#include "pbm.h"

namespace kavro::cli {
namespace {

struct ErrorManager {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

extern "C" void OnJpegError(j_common_ptr info) {
  auto* err = reinterpret_cast<ErrorManager*>(info->err);
  (*info->err->format_message)(info, err->message);
  std::longjmp(err->jump, 1);
}

// Warnings (a damaged but readable file) are not errors.
extern "C" void OnJpegMessage(j_common_ptr, int) {}

// The decoder proper; returns "" or what went wrong. `out` is sized once the
// header is read.
std::string Decode(std::span<const uint8_t> bytes, std::vector<uint8_t>& out, int32_t& width, int32_t& height) {
  jpeg_decompress_struct info{};
  ErrorManager err{};
  info.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = OnJpegError;
  err.mgr.emit_message = OnJpegMessage;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&info);
    return std::string("bad JPEG data (") + err.message + ")";
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&info, TRUE);
  if (uint64_t{info.image_width} * info.image_height > host::kMaxImagePixels) {
    jpeg_destroy_decompress(&info);
    return "image too large (more than " + std::to_string(host::kMaxImagePixels) + " pixels)";
  }
  const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  info.out_color_space = cmyk ? JCS_CMYK : JCS_GRAYSCALE;
  jpeg_start_decompress(&info);
  width = static_cast<int32_t>(info.output_width);
  height = static_cast<int32_t>(info.output_height);
  out.resize(size_t(info.output_width) * info.output_height);
  // libjpeg's own memory for the CMYK row, freed with the decoder.
  JSAMPARRAY row = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                             info.output_width * 4, 1);
  while (info.output_scanline < info.output_height) {
    uint8_t* line = out.data() + size_t(info.output_scanline) * info.output_width;
    JSAMPROW rows[1] = {cmyk ? row[0] : line};
    jpeg_read_scanlines(&info, rows, 1);
    // CMYK as Adobe writes it (inverted, 255 no ink): the light left where
    // the inks overlay, by the luminance weights.
    if (cmyk)
      for (size_t x = 0; x < info.output_width; ++x) {
        const JSAMPLE* p = row[0] + 4 * x;
        const unsigned k = p[3];
        const unsigned r = p[0] * k / 255, g = p[1] * k / 255, b = p[2] * k / 255;
        line[x] = static_cast<uint8_t>((r * 299 + g * 587 + b * 114 + 500) / 1000);
      }
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return "";
}

}  // namespace

bool IsJpeg(std::span<const uint8_t> bytes) {
  return bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

host::GreyImage DecodeJpeg(std::span<const uint8_t> bytes, const std::string& name) {
  if (!IsJpeg(bytes)) throw std::runtime_error(name + ": not a JPEG image");
  host::GreyImage image;
  const std::string error = Decode(bytes, image.luma, image.width, image.height);
  if (!error.empty()) throw std::runtime_error(name + ": " + error);
  return image;
}

}  // namespace kavro::cli
