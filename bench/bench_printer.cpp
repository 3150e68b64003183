// The printer's archive reader on the driver's archives of corpus pages,
// beside the driver's compressor making them: both report MB/s of page bytes
// (the compressor's input, the reader's output), so their ratio shows what
// unpacking a label costs against packing it.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "archive/archive.h"
#include "corpus.h"
#include "printer/lh5.h"

namespace {

using kavro::bench::BM_ARCompression;
using kavro::bench::SentBytes;

const char* const kPages[] = {"shipping-4x6-203", "shipping-4x6-609", "photo-4x6-203"};

void BM_Unpack(benchmark::State& state, const char* name) {
  const std::vector<uint8_t> in = SentBytes(name);
  std::vector<uint8_t> archive(2 * in.size() + 64);
  ULONG size = 0;
  kavro::ARCompression(archive.data(), static_cast<LONG>(archive.size()), in.data(), static_cast<LONG>(in.size()),
                       &size, "TMP.AR");
  if (size == 0) {
    state.SkipWithError("the page does not pack");
    return;
  }
  archive.resize(size + 34);
  const kavro::printer::Unpacked first = kavro::printer::Unpack(archive, in.size());
  if (!first.ok || first.data != in) {
    state.SkipWithError(("unpacking failed: " + first.error).c_str());
    return;
  }
  for (auto _ : state) {
    kavro::printer::Unpacked r = kavro::printer::Unpack(archive, in.size());
    benchmark::DoNotOptimize(r.data.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
  state.counters["archive_bytes"] = double(archive.size());
}

const int kRegistered = [] {
  for (const char* page : kPages) {
    benchmark::RegisterBenchmark((std::string("ARCompression/") + page).c_str(), BM_ARCompression, page);
    benchmark::RegisterBenchmark((std::string("Unpack/") + page).c_str(), BM_Unpack, page);
  }
  return 0;
}();

}  // namespace

BENCHMARK_MAIN();
