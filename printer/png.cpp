#include "png.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace kavro::printer {
namespace {

// libpng reports errors through longjmp; the handlers only say what and
// jump back to EncodePng, which turns it into an exception there.
void OnError(png_structp png, png_const_charp message) {
  auto* what = static_cast<std::string*>(png_get_error_ptr(png));
  *what = message;
  png_longjmp(png, 1);
}
void OnWarning(png_structp, png_const_charp) {}

void OnWrite(png_structp png, png_bytep data, png_size_t n) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  bool ok = true;
  try {
    out->insert(out->end(), data, data + n);
  } catch (const std::bad_alloc&) {
    ok = false;  // no exception may cross libpng's frames
  }
  if (!ok) png_error(png, "out of memory");
}
void OnFlush(png_structp) {}

// Everything libpng holds, released on every path.
struct Writer {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~Writer() { png_destroy_write_struct(&png, &info); }
};

// Every libpng call that can fail, behind the one setjmp; false when one did.
bool Encode(png_structp png, png_infop info, const Bitmap* const b, std::vector<uint8_t>* const out) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, out, OnWrite, OnFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(b->width), static_cast<png_uint_32>(b->height), 1,
               PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // PNG's grey 0 is black; the bitmap's 1 is ink.
  png_set_invert_mono(png);
  for (int32_t y = 0; y < b->height; ++y)
    png_write_row(png, const_cast<png_bytep>(b->bits.data() + static_cast<size_t>(y) * b->stride()));
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

std::vector<uint8_t> EncodePng(const Bitmap& image) {
  const Bitmap blank(1, 1);
  const Bitmap& b = image.width > 0 && image.height > 0 ? image : blank;
  std::vector<uint8_t> out;
  std::string what = "out of memory";
  Writer w;
  w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &what, OnError, OnWarning);
  if (w.png) w.info = png_create_info_struct(w.png);
  if (!w.png || !w.info) throw std::runtime_error("cannot make a PNG: out of memory");
  if (!Encode(w.png, w.info, &b, &out)) throw std::runtime_error("cannot make a PNG: " + what);
  return out;
}

void WritePng(const Bitmap& image, const std::string& path) {
  const std::vector<uint8_t> bytes = EncodePng(image);
  auto fail = [&](const std::string& what) { return std::runtime_error(path + ": " + what + ": " + std::strerror(errno)); };
  std::string temp = path + ".tmp-XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) throw fail("cannot create");
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const auto e = fail("write failed");
      close(fd);
      unlink(temp.c_str());
      throw e;
    }
    done += static_cast<size_t>(n);
  }
  // mkstemp makes the file private; a picture is for everyone to read.
  fchmod(fd, 0644);
  if (close(fd) != 0) {
    const auto e = fail("write failed");
    unlink(temp.c_str());
    throw e;
  }
  if (rename(temp.c_str(), path.c_str()) != 0) {
    const auto e = fail("cannot rename into place");
    unlink(temp.c_str());
    throw e;
  }
}

}  // namespace kavro::printer
