// The baseline of the whole-process benchmark scripts: the best time of many
// memcpy runs over PAGES page bitmaps of BYTES bytes each, in nanoseconds.
// Usage: memcpy_baseline BYTES PAGES
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: memcpy_baseline BYTES PAGES\n");
    return 2;
  }
  const size_t page = std::strtoul(argv[1], nullptr, 10), pages = std::strtoul(argv[2], nullptr, 10);
  std::vector<unsigned char> src(page * pages, 0x5A), dst(page * pages);
  double best = 1e30;
  for (int r = 0; r < 200; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    for (size_t p = 0; p < pages; ++p) std::memcpy(&dst[p * page], &src[p * page], page);
    asm volatile("" : : "r"(dst.data()) : "memory");
    const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
    if (ns < best) best = ns;
  }
  std::printf("%.0f\n", best);
}
