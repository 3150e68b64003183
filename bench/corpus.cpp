#include "corpus.h"

#include "pbm.h"

namespace kavro::bench {

Page LoadPage(const std::string& name) {
  host::Pbm img = host::ReadPbm(std::string(KAVRO_CORPUS_DIR) + "/" + name + ".pbm");
  Page p;
  p.name = name;
  p.width = img.width;
  p.height = img.height;
  p.row_bytes = static_cast<int32_t>(img.row_bytes());
  p.bits = std::move(img.bits);
  for (auto& b : p.bits) b = static_cast<uint8_t>(~b);
  return p;
}

}  // namespace kavro::bench
