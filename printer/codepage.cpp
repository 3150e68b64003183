#include "codepage.h"

#include <iconv.h>

#include <array>
#include <stdexcept>

namespace kavro::printer {
namespace {

// Every byte through iconv once, as UTF-32.
std::array<char32_t, 256> Table() {
  iconv_t cd = iconv_open("UTF-32LE", "IBM850");
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("the system has no IBM850 (code page 850) converter");
  std::array<char32_t, 256> table{};
  for (int b = 0; b < 256; ++b) {
    char in = static_cast<char>(b);
    unsigned char out[4] = {};
    char* pin = &in;
    char* pout = reinterpret_cast<char*>(out);
    size_t in_left = 1, out_left = sizeof out;
    if (iconv(cd, &pin, &in_left, &pout, &out_left) == static_cast<size_t>(-1) || out_left != 0) {
      iconv_close(cd);
      throw std::runtime_error("the system's IBM850 converter has no character for byte " + std::to_string(b));
    }
    table[size_t(b)] = char32_t(out[0]) | char32_t(out[1]) << 8 | char32_t(out[2]) << 16 | char32_t(out[3]) << 24;
  }
  iconv_close(cd);
  return table;
}

}  // namespace

char32_t Cp850(uint8_t b) {
  static const std::array<char32_t, 256> table = Table();
  return table[b];
}

}  // namespace kavro::printer
