// Helpers of the archive tests: compress a byte vector into a vector.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <cstdlib>
#include <fstream>
#include <string>
#include <random>
#include <vector>

#include "archive/archive.h"

namespace kavro::test {

using Bytes = std::vector<uint8_t>;

// A row of a table of inputs.
struct NamedInput {
  const char* name;
  Bytes input;
};

// Ten 0x00, FF 0F F0 four times, ten 0x00; three times over.
inline Bytes PatternOf96() {
  Bytes one(10, 0x00);
  for (int i = 0; i < 4; ++i) one.insert(one.end(), {0xFF, 0x0F, 0xF0});
  one.insert(one.end(), 10, 0x00);
  Bytes all;
  for (int i = 0; i < 3; ++i) all.insert(all.end(), one.begin(), one.end());
  return all;
}

struct Result {
  ULONG size = 0;  // S, 0 on failure
  Bytes archive;   // the S + H + 3 archive bytes; empty on failure
};

// ARCompression of `input` under "TMP.AR" with `room` bytes of output (by
// default twice the input and a header's worth).
inline Result Compress(const Bytes& input, LONG room = -1) {
  if (room < 0) room = static_cast<LONG>(2 * input.size() + 64);
  Bytes out(static_cast<size_t>(room));
  Result r;
  ULONG count = 12345;
  r.size = ARCompression(out.data(), room, input.data(), static_cast<LONG>(input.size()), &count, "TMP.AR");
  if (count != r.size) r.size = 0xFFFFFFFF;  // result and count must agree
  if (r.size != 0 && r.size != 0xFFFFFFFF) {
    out.resize(r.size + out[0] + 3);
    r.archive = std::move(out);
  }
  return r;
}

}  // namespace kavro::test

namespace kavro::test {

// One decision of the matcher as `output` receives it.
struct Decision {
  UINT c;  // literal byte, or match length + 253
  UINT p;  // distance - 1 for a match, 0 for a literal
  bool operator==(const Decision&) const = default;
};

// The bare lh5 stream of `input` and the decisions that made it; the stream
// is empty when the encoder gave up.
struct EncoderRun {
  Bytes stream;
  std::vector<Decision> decisions;
  bool unpackable = false;
};

// RunEncoder with a look at the encoder: `before` may set it up before it
// runs, `after` sees it once all input is encoded, its work areas still held.
template <typename Before, typename After>
inline EncoderRun RunEncoderWith(const Bytes& input, Before before, After after) {
  EncoderRun run;
  Bytes out(2 * input.size() + 64);
  ArStream s{};
  s.pMemIn = input.data();
  s.MemInSize = static_cast<LONG>(input.size());
  s.pMemOut = out.data();
  s.MemOutSize = static_cast<LONG>(out.size());
  auto* e = new Lh5Encoder{};
  e->pStream = &s;
  e->pHookContext = &run.decisions;
  e->pOutputHook = [](void* ctx, UINT c, UINT p) { static_cast<std::vector<Decision>*>(ctx)->push_back({c, p}); };
  before(*e);
  encode(*e);
  after(*e);
  release_memory(*e);
  delete e;
  run.unpackable = s.unpackable != 0;
  if (!run.unpackable) run.stream.assign(out.begin(), out.begin() + s.IdxMemOut);
  return run;
}

inline EncoderRun RunEncoder(const Bytes& input) {
  return RunEncoderWith(input, [](Lh5Encoder&) {}, [](Lh5Encoder&) {});
}

// Rebuilds the input from decisions, as a decoder of the matches would.
inline Bytes Replay(const std::vector<Decision>& decisions) {
  Bytes out;
  for (const Decision& d : decisions) {
    if (d.c < 256) {
      out.push_back(static_cast<uint8_t>(d.c));
    } else {
      const size_t length = d.c - 253, distance = d.p + 1;
      if (distance > out.size()) return {};  // points before the start: wrong
      for (size_t i = 0; i < length; ++i) out.push_back(out[out.size() - distance]);
    }
  }
  return out;
}

}  // namespace kavro::test

namespace kavro::test {

// n bytes that compress the way bitmaps do, but in no fixed pattern: runs
// (some beyond the longest match), copies from up to 3,000 bytes back (some
// beyond the window) and literals from a small alphabet.
inline Bytes CompressibleRandom(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out;
  out.reserve(n);
  // lo to hi inclusive; a plain modulo, so that the bytes are the same with every standard library.
  auto pick = [&](uint32_t lo, uint32_t hi) { return lo + static_cast<uint32_t>(rng() % (hi - lo + 1)); };
  static constexpr uint8_t kAlphabet[] = {0x00, 0xFF, 0x0F, 0xF0, 0x18, 0x81, 0x3C, 0x55};
  while (out.size() < n) {
    const uint32_t kind = pick(0, 9);
    // One pick a statement: the order of a call's arguments or of an
    // operator's operands differs between compilers.
    if (kind < 3) {
      const uint8_t value = kAlphabet[pick(0, 7)];
      const uint32_t count = pick(1, 600);
      out.insert(out.end(), count, value);
    } else if (kind < 7 && out.size() > 1) {
      const size_t distance = pick(1, static_cast<uint32_t>(std::min<size_t>(out.size(), 3000)));
      const uint32_t length = pick(3, 300);
      for (uint32_t i = 0; i < length; ++i) out.push_back(out[out.size() - distance]);
    } else {
      for (uint32_t i = pick(1, 20); i > 0; --i) {
        const uint8_t value = kAlphabet[pick(0, 7)];
        out.push_back(value ^ (pick(0, 3) == 0 ? 1 : 0));
      }
    }
  }
  out.resize(n);
  return out;
}

// n bytes from the whole byte range: they never repeat usefully.
inline Bytes UniformRandom(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out(n);
  for (auto& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

}  // namespace kavro::test

namespace kavro::test {

// The independent extractor: Debian's lhasa, called by its own name (`lha`
// can be another program that exits 0 and extracts nothing).
//
// Writes the archive to a fresh temporary directory and has `lhasa` extract
// its one member there (which checks the member's CRC); false, with `why`,
// when lhasa is missing, reports an error or extracts nothing. A missing
// extractor is a failure, not a skip: without it nothing checks that the
// archives unpack.
inline bool ExtractWithLhasa(const Bytes& archive, Bytes* pContent, std::string* pWhy) {
  pContent->clear();
  if (std::system("command -v lhasa >/dev/null 2>&1") != 0) {
    *pWhy = "lhasa is not installed (Debian package lhasa; scripts/deps installs it)";
    return false;
  }
  char dir[] = "/tmp/kavro-archive-XXXXXX";
  if (!mkdtemp(dir)) {
    *pWhy = "no temporary directory";
    return false;
  }
  const std::string d = dir, path = d + "/page.lzh", member = d + "/TMP.AR", err = d + "/lhasa.txt";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(archive.data()),
                                              static_cast<std::streamsize>(archive.size()));
  const int status = std::system(("cd '" + d + "' && lhasa xq page.lzh >lhasa.txt 2>&1").c_str());
  std::ifstream errs(err);
  pWhy->assign(std::istreambuf_iterator<char>(errs), {});
  std::ifstream in(member, std::ios::binary);
  const bool extracted = in.is_open();
  pContent->assign(std::istreambuf_iterator<char>(in), {});
  in.close();
  for (const std::string& f : {path, member, err}) std::remove(f.c_str());
  const bool clean = rmdir(dir) == 0;  // fails when lhasa wrote anything else
  if (status != 0) {
    if (pWhy->empty()) *pWhy = "lhasa failed with status " + std::to_string(status);
    return false;
  }
  if (!extracted || pContent->empty()) {
    *pWhy = "lhasa reported success but extracted no TMP.AR member" + (pWhy->empty() ? "" : ": " + *pWhy);
    return false;
  }
  if (!clean) {
    *pWhy = "lhasa extracted more than the one member (left in " + d + ")";
    return false;
  }
  return true;
}

}  // namespace kavro::test
