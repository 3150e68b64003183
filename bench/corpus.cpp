/*
 * Loads a corpus page by name and times memcpy or the archive compressor over its bytes. LoadPage
 * inverts the file's bits and SentBytes inverts them back, so memcpy copies the page bitmap while
 * the compressor gets the file's polarity. Pages are loaded before the timed loops, which leaves
 * file reading out of the figures.
 */
#include "corpus.h"

#include <cstring>

#include "archive/archive.h"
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
  // Whole bytes are inverted, so any padding bits past the width flip too.
  for (auto& b : p.bits) b = static_cast<uint8_t>(~b);
  return p;
}

void BM_Memcpy(benchmark::State& state, const char* name) {
  const Page page = LoadPage(name);
  std::vector<uint8_t> dst(page.bits.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), page.bits.data(), page.bits.size());
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(page.bits.size()));
}

std::vector<uint8_t> SentBytes(const char* name) {
  std::vector<uint8_t> bytes = kavro::bench::LoadPage(name).bits;
  // Undoes LoadPage's inversion: a file byte 0x0F was held as 0xF0 and becomes 0x0F again.
  for (auto& b : bytes) b = static_cast<uint8_t>(~b);
  return bytes;
}

void BM_ARCompressionOf(benchmark::State& state, const std::vector<uint8_t>& in) {
  std::vector<uint8_t> out(2 * in.size() + 64);
  ULONG size = 0;
  for (auto _ : state) {
    kavro::ARCompression(out.data(), static_cast<LONG>(out.size()), in.data(), static_cast<LONG>(in.size()), &size,
                         "TMP.AR");
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
  state.counters["out_bytes"] = size ? double(size + 34) : 0;  // 0: not packable
}

void BM_ARCompression(benchmark::State& state, const char* name) { BM_ARCompressionOf(state, SentBytes(name)); }

}  // namespace kavro::bench
