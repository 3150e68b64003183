// PBM files as whole images: decoded by the page image reader over the
// bytes in memory, so that both ways of reading give the same pixels.
#include "pbm.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "picture.h"

namespace kavro::host {
namespace {

[[noreturn]] void Fail(const std::string& name, const std::string& what) {
  throw std::runtime_error(name + ": " + what);
}

}  // namespace

Pbm ParsePbm(const std::string& bytes, const std::string& name) {
  if (bytes.size() < 2 || bytes[0] != 'P' || (bytes[1] != '1' && bytes[1] != '4'))
    Fail(name, "not a PBM image (expected P1 or P4)");
  // The caller's bytes, not owned: they outlive this call.
  const ImageInput input{name, "", std::shared_ptr<const std::string>(std::shared_ptr<const std::string>(), &bytes)};
  return DecodePbm(input, ReadImageHeader(input));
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
