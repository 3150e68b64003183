// kavro-demo PAGE.pbm OUT.kpl: prints one page image as a label stream
// (8 dots per millimetre, run-length hexadecimal form) through the driver
// module, loaded as the engine loads it. KAVRO_MODULE names another module.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "runner.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: kavro-demo PAGE.pbm OUT.kpl\n");
    return 2;
  }
  try {
    using namespace kavro::host;
    Pbm image = ReadPbm(argv[1]);
    std::ofstream out(argv[2], std::ios::binary);
    if (!out) throw std::runtime_error(std::string(argv[2]) + ": cannot create");
    CallbackSink sink([&](std::span<const uint8_t> b) {
      out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    });

    Job job;
    job.settings.SizeToImage(image.width, image.height);
    job.documents.push_back(Document{argv[1], {Page{{Image{std::move(image)}}}}, {}});
    const char* module = std::getenv("KAVRO_MODULE");
    RunJob(module && *module ? module : KAVRO_DEMO_MODULE, job, sink);

    out.close();
    if (!out) throw std::runtime_error(std::string(argv[2]) + ": write failed");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kavro-demo: %s\n", e.what());
    return 1;
  }
  return 0;
}
