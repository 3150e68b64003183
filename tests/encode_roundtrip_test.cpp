// Compressed hexadecimal rows decoded back to the image they came from:
// random images and every page of the corpus, sent row by row as the
// graphic field writer sends them.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "encode/encode.h"
#include "pbm.h"

namespace {

struct Sent {
  std::string stream;      // the compressed rows, back to back
  size_t longest_row = 0;  // longest compressed row, in bytes
};

// The image as the hexadecimal download with compressed rows sends it: row
// text of the whole image, then per row Compression, ADCompression and the
// result without its line feed.
Sent SendCompressedRows(const BYTE* data, LONG w, LONG h) {
  const size_t stride = 2 * size_t(w) + 2;
  std::vector<char> text(stride * h, '\x5a');
  std::vector<char> tmp1(2 * w + 5, '\x5a'), tmp2(2 * w + 5, '\x5a'), tmp3(2 * w + 5, '\x5a');
  HexRows(text.data(), data, w, h);
  tmp2[0] = '\0';
  // The one-pass row coder that the graphic field writer uses, in every
  // instruction set the machine runs, beside the two compressors.
  struct OnePass {
    kavro::Isa isa;
    std::vector<char> prev, out;
  };
  std::vector<OnePass> onePass;
  for (kavro::Isa isa : {kavro::Isa::kPortable, kavro::Isa::kSse2, kavro::Isa::kAvx2, kavro::Isa::kAvx512})
    if (kavro::IsaSupported(isa)) onePass.push_back({isa, std::vector<char>(2 * w + 5, '\0'), std::vector<char>(2 * w + 5)});
  Sent sent;
  for (LONG r = 0; r < h; ++r) {
    Compression(tmp1.data(), text.data() + r * stride, tmp2.data(), 2 * w + 1);
    ADCompression(tmp3.data(), tmp1.data(), static_cast<LONG>(std::strlen(tmp1.data())));
    const size_t len = std::strlen(tmp3.data());
    for (OnePass& p : onePass) {
      const size_t n = kavro::CompressRow(p.isa, p.out.data(), text.data() + r * stride, p.prev.data(), 2 * w + 1);
      EXPECT_EQ(std::string(p.out.data(), n), std::string(tmp3.data(), len)) << "row " << r << " isa " << int(p.isa);
    }
    EXPECT_GE(len, 1u);
    EXPECT_EQ(tmp3[len - 1], '\n');
    sent.stream.append(tmp3.data(), len - 1);
    sent.longest_row = std::max(sent.longest_row, len - 1);
  }
  return sent;
}

int DigitValue(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

// Reads the stream back into rows of w bytes; nothing on a malformed stream.
std::optional<std::vector<BYTE>> DecodeCompressedRows(const std::string& s, size_t w) {
  std::vector<BYTE> image;
  std::string row, prev;
  size_t count = 0;
  const auto finish = [&] {
    for (size_t i = 0; i < w; ++i) image.push_back(static_cast<BYTE>(DigitValue(row[2 * i]) << 4 | DigitValue(row[2 * i + 1])));
    prev = row;
    row.clear();
  };
  for (char ch : s) {
    if (ch >= 'G' && ch <= 'Y') {
      count += size_t(ch - 'G' + 1);
    } else if (ch >= 'g' && ch <= 'y') {
      count += 20 * size_t(ch - 'g' + 1);
    } else if (ch == ':') {
      if (count || !row.empty() || prev.empty()) return std::nullopt;
      row = prev;
      finish();
    } else if (ch == ',' || ch == '!') {
      if (count || row.size() >= 2 * w) return std::nullopt;
      row.resize(2 * w, ch == ',' ? '0' : 'F');
      finish();
    } else if (DigitValue(ch) >= 0) {
      row.append(count ? count : 1, ch);
      count = 0;
      if (row.size() > 2 * w) return std::nullopt;
      if (row.size() == 2 * w) finish();
    } else {
      return std::nullopt;
    }
  }
  if (count || !row.empty()) return std::nullopt;
  return image;
}

void ExpectRoundTrip(const std::vector<BYTE>& image, LONG w, LONG h) {
  const Sent sent = SendCompressedRows(image.data(), w, h);
  EXPECT_LE(sent.longest_row, 2 * size_t(w) + 2);  // never longer than digits + CR LF
  const auto decoded = DecodeCompressedRows(sent.stream, size_t(w));
  ASSERT_TRUE(decoded.has_value()) << "malformed stream";
  EXPECT_EQ(*decoded, image);
}

TEST(CompressedRows, RandomImagesDecodeToThemselves) {
  std::mt19937 rng(17);
  for (LONG w : {1, 2, 3, 4, 7, 16, 17, 33, 102, 250}) {
    SCOPED_TRACE("w " + std::to_string(w));
    const LONG h = 60;
    std::vector<BYTE> image(size_t(w) * h);
    for (LONG r = 0; r < h; ++r) {
      BYTE* row = image.data() + size_t(r) * w;
      const unsigned kind = rng() % 6;
      if (kind == 0 && r > 0) {
        std::memcpy(row, row - w, size_t(w));  // a repeated row
        continue;
      }
      for (LONG i = 0; i < w; ++i) {
        // Runs of white or black with noise, sometimes a whole plain row.
        const bool noisy = kind == 1 || rng() % 8 == 0;
        row[i] = noisy ? static_cast<BYTE>(rng()) : kind == 2 ? 0xFF : kind == 3 ? 0x00 : (i / 9) % 2 ? 0xFF : 0x00;
      }
    }
    ExpectRoundTrip(image, w, h);
  }
}

TEST(CompressedRows, EveryCorpusPageDecodesToItself) {
  size_t pages = 0;
  for (const auto& entry : std::filesystem::directory_iterator(KAVRO_CORPUS_DIR)) {
    if (entry.path().extension() != ".pbm") continue;
    SCOPED_TRACE(entry.path().filename().string());
    const auto pbm = kavro::host::ReadPbm(entry.path().string());
    ExpectRoundTrip(pbm.bits, static_cast<LONG>(pbm.row_bytes()), pbm.height);
    ++pages;
  }
  EXPECT_GT(pages, 0u) << "no corpus pages in " << KAVRO_CORPUS_DIR;
}

}  // namespace
