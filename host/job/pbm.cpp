#include "pbm.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kavro::host {
namespace {

[[noreturn]] void Fail(const std::string& name, const std::string& what) {
  throw std::runtime_error(name + ": " + what);
}

// Header tokens: skips white space and '#' comments.
class Reader {
 public:
  Reader(const std::string& s, const std::string& name) : s_(s), name_(name) {}
  void SkipSpace() {
    while (pos_ < s_.size()) {
      if (s_[pos_] == '#') {
        while (pos_ < s_.size() && s_[pos_] != '\n') ++pos_;
      } else if (std::isspace(static_cast<unsigned char>(s_[pos_]))) {
        ++pos_;
      } else {
        break;
      }
    }
  }
  int64_t Number(const char* what) {
    SkipSpace();
    if (pos_ >= s_.size() || !std::isdigit(static_cast<unsigned char>(s_[pos_])))
      Fail(name_, std::string("bad PBM header: expected ") + what);
    int64_t v = 0;
    while (pos_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_]))) {
      v = v * 10 + (s_[pos_++] - '0');
      if (v > (1 << 24)) Fail(name_, std::string("PBM ") + what + " too large");
    }
    return v;
  }
  size_t pos_ = 0;
  const std::string& s_;
  const std::string& name_;
};

}  // namespace

Pbm ParsePbm(const std::string& bytes, const std::string& name) {
  if (bytes.size() < 2 || bytes[0] != 'P' || (bytes[1] != '1' && bytes[1] != '4'))
    Fail(name, "not a PBM image (expected P1 or P4)");
  const bool raw = bytes[1] == '4';
  Reader r(bytes, name);
  r.pos_ = 2;
  Pbm img;
  img.width = static_cast<int32_t>(r.Number("width"));
  img.height = static_cast<int32_t>(r.Number("height"));
  if (img.width == 0 || img.height == 0) Fail(name, "PBM image has no pixels");
  if (uint64_t(img.width) * uint64_t(img.height) > kMaxImagePixels)
    Fail(name, "image too large (more than " + std::to_string(kMaxImagePixels) + " pixels)");
  const size_t rb = img.row_bytes();
  img.bits.assign(rb * img.height, 0);
  if (raw) {
    if (r.pos_ >= bytes.size() || !std::isspace(static_cast<unsigned char>(bytes[r.pos_])))
      Fail(name, "bad PBM header");
    ++r.pos_;
    if (bytes.size() - r.pos_ < img.bits.size()) Fail(name, "PBM data truncated");
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(r.pos_), img.bits.size(), img.bits.begin());
    // Clear the padding bits so that equal images compare equal.
    if (const int spare = img.width % 8) {
      const uint8_t mask = static_cast<uint8_t>(0xFF << (8 - spare));
      for (int32_t y = 0; y < img.height; ++y) img.bits[y * rb + rb - 1] &= mask;
    }
  } else {
    for (int32_t y = 0; y < img.height; ++y) {
      for (int32_t x = 0; x < img.width; ++x) {
        r.SkipSpace();
        if (r.pos_ >= bytes.size()) Fail(name, "PBM data truncated");
        const char c = bytes[r.pos_++];
        if (c != '0' && c != '1') Fail(name, "bad pixel in P1 data");
        if (c == '1') img.bits[y * rb + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      }
    }
  }
  return img;
}

Pbm ReadPbm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail(path, "cannot open");
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) Fail(path, "read error");
  return ParsePbm(ss.str(), path);
}

std::string WritePbm(const Pbm& image) {
  std::string out = "P4\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n";
  out.append(image.bits.begin(), image.bits.end());
  return out;
}

}  // namespace kavro::host
