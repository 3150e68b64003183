// The printer's archive reader: the driver's archives unpack to their input,
// streams the driver never makes (distances up to 8 KiB, long codes, single
// code tables, literal-only blocks) unpack to what they say, and damaged
// archives of every kind are refused with an error.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "pbm.h"
#include "printer/lh5.h"
#include "support/archive_helpers.h"

namespace kavro {
namespace {

using printer::Unpack;
using printer::Unpacked;
using test::Bytes;

constexpr size_t kNoLimit = size_t{1} << 28;

// ------------------------------------------------------------ a test writer
// An lh5 writer of its own, for what the driver's compressor never sends. It
// writes the tables it is given as they are, well formed or not.

// The CRC-16/ARC of the data, bit by bit.
uint16_t SlowCrc16(const Bytes& data) {
  uint16_t crc = 0;
  for (uint8_t b : data) {
    crc ^= b;
    for (int i = 0; i < 8; ++i) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
  }
  return crc;
}

class BitWriter {
 public:
  void Put(unsigned count, uint32_t value) {
    for (unsigned i = count; i-- > 0;) PutBit(value >> i & 1);
  }
  void PutBit(unsigned bit) {
    acc_ = static_cast<uint8_t>(acc_ << 1 | bit);
    if (++used_ == 8) {
      bytes_.push_back(acc_);
      acc_ = 0;
      used_ = 0;
    }
  }
  Bytes Finish() {
    while (used_ != 0) PutBit(0);
    return bytes_;
  }

 private:
  Bytes bytes_;
  uint8_t acc_ = 0;
  unsigned used_ = 0;
};

// A literal (c < 256) or a match of c - 253 bytes from `distance` back.
struct Item {
  uint16_t c;
  uint16_t distance;
};
Item Lit(uint8_t b) { return {b, 0}; }
Item Match(unsigned length, unsigned distance) {
  return {static_cast<uint16_t>(length + 253), static_cast<uint16_t>(distance)};
}

// Complete codes for every symbol of each alphabet.
std::vector<uint8_t> AllChars() {  // 2 x 8 bits and 508 x 9 bits
  std::vector<uint8_t> len(510, 9);
  len[0] = len[1] = 8;
  return len;
}
std::vector<uint8_t> AllPositions() {  // 2 x 3 bits and 12 x 4 bits
  std::vector<uint8_t> len(14, 4);
  len[0] = len[1] = 3;
  return len;
}
std::vector<uint8_t> AllPre() {  // 13 x 4 bits and 6 x 5 bits
  std::vector<uint8_t> len(19, 4);
  std::fill(len.begin() + 13, len.end(), 5);
  return len;
}

struct Block {
  std::vector<Item> items;
  std::vector<uint8_t> c_len = AllChars();
  std::vector<uint8_t> p_len = AllPositions();
  std::vector<uint8_t> t_len = AllPre();
  int item_count = -1;  // the block's item count field; -1: the number of items
  int c_single = -1;    // >= 0: the character table in its single-symbol form
  int t_single = 0;     // the pre-code's single symbol, with c_single
  int p_single = -1;    // >= 0: the position table in its single-symbol form
  int t_count = -1;     // count fields to write instead of the real ones
  int c_count = -1;
  int p_count = -1;
};

// Canonical codes: shorter first, in symbol order within a length.
std::vector<uint32_t> Codes(const std::vector<uint8_t>& len) {
  uint32_t count[32] = {}, next[33] = {};
  for (uint8_t l : len) ++count[l];
  count[0] = 0;
  for (int l = 1; l < 32; ++l) next[l + 1] = (next[l] + count[l]) << 1;
  std::vector<uint32_t> code(len.size());
  for (size_t s = 0; s < len.size(); ++s)
    if (len[s]) code[s] = next[len[s]]++;
  return code;
}

size_t Trimmed(const std::vector<uint8_t>& len) {
  size_t n = len.size();
  while (n > 0 && len[n - 1] == 0) --n;
  return n;
}

// A pre-code or position table; a 2-bit count of skipped zeros after `skip_after` entries.
void WriteSmallTable(BitWriter& w, const std::vector<uint8_t>& len, unsigned count_bits, size_t skip_after,
                     int count_field) {
  // A count field of its own also says how many entries to write, as far as there are any.
  const size_t n = count_field >= 0 ? std::min(static_cast<size_t>(count_field), len.size()) : Trimmed(len);
  w.Put(count_bits, count_field >= 0 ? static_cast<uint32_t>(count_field) : static_cast<uint32_t>(n));
  for (size_t i = 0; i < n;) {
    const unsigned k = len[i++];
    if (k <= 6) {
      w.Put(3, k);
    } else {
      w.Put(3, 7);
      for (unsigned j = 7; j < k; ++j) w.PutBit(1);
      w.PutBit(0);
    }
    if (i == skip_after) {
      unsigned zeros = 0;
      while (zeros < 3 && i + zeros < len.size() && len[i + zeros] == 0) ++zeros;
      w.Put(2, zeros);
      i += zeros;
    }
  }
}

void WriteCharTable(BitWriter& w, const Block& b) {
  const std::vector<uint32_t> t_code = Codes(b.t_len);
  auto pre = [&](unsigned sym) { w.Put(b.t_len[sym], t_code[sym]); };
  const size_t n = Trimmed(b.c_len);
  w.Put(9, b.c_count >= 0 ? static_cast<uint32_t>(b.c_count) : static_cast<uint32_t>(n));
  for (size_t i = 0; i < n;) {
    if (b.c_len[i] != 0) {
      pre(b.c_len[i++] + 2u);
      continue;
    }
    size_t run = 0;
    while (i + run < n && b.c_len[i + run] == 0) ++run;
    if (run >= 20) {
      run = std::min<size_t>(run, 531);
      pre(2);
      w.Put(9, static_cast<uint32_t>(run - 20));
    } else if (run >= 3 && run <= 18) {
      pre(1);
      w.Put(4, static_cast<uint32_t>(run - 3));
    } else {
      run = 1;
      pre(0);
    }
    i += run;
  }
}

void WriteBlock(BitWriter& w, const Block& b) {
  w.Put(16, b.item_count >= 0 ? static_cast<uint32_t>(b.item_count) : static_cast<uint32_t>(b.items.size()));
  if (b.c_single >= 0) {
    w.Put(5, 0);
    w.Put(5, static_cast<uint32_t>(b.t_single));
    w.Put(9, 0);
    w.Put(9, static_cast<uint32_t>(b.c_single));
  } else {
    WriteSmallTable(w, b.t_len, 5, 3, b.t_count);
    WriteCharTable(w, b);
  }
  if (b.p_single >= 0) {
    w.Put(4, 0);
    w.Put(4, static_cast<uint32_t>(b.p_single));
  } else {
    WriteSmallTable(w, b.p_len, 4, 0, b.p_count);
  }
  const std::vector<uint32_t> c_code = Codes(b.c_len), p_code = Codes(b.p_len);
  for (const Item& item : b.items) {
    if (b.c_single < 0) w.Put(b.c_len[item.c], c_code[item.c]);
    if (item.c < 256) continue;
    const uint32_t v = item.distance - 1u;
    const unsigned k = static_cast<unsigned>(std::bit_width(v));
    if (b.p_single < 0) w.Put(b.p_len[k], p_code[k]);
    if (k > 1) w.Put(k - 1, v & ((1u << (k - 1)) - 1));
  }
}

// What the items make; matches that reach before the start give zeros.
Bytes Replay(const std::vector<Block>& blocks) {
  Bytes out;
  for (const Block& b : blocks)
    for (const Item& item : b.items) {
      if (item.c < 256) {
        out.push_back(static_cast<uint8_t>(item.c));
        continue;
      }
      for (unsigned i = 0; i < item.c - 253u; ++i)
        out.push_back(item.distance <= out.size() ? out[out.size() - item.distance] : 0);
    }
  return out;
}

// Header fields to write instead of the true ones.
struct HeaderEdits {
  int64_t original = -1;
  int64_t crc = -1;
  const char* method = "-lh5-";
  uint8_t level = 1;
  uint16_t extended = 0;
};

// A one-member archive around a bare stream, with a correct header checksum.
Bytes Wrap(const Bytes& stream, const Bytes& original, const std::string& name = "LABEL.BIN",
           const HeaderEdits& edits = {}) {
  auto le = [](Bytes& out, uint64_t v, int n) {
    for (int i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(v >> 8 * i));
  };
  Bytes a = {static_cast<uint8_t>(25 + name.size()), 0};
  for (int i = 0; i < 5; ++i) a.push_back(static_cast<uint8_t>(edits.method[i]));
  le(a, stream.size(), 4);
  le(a, edits.original >= 0 ? static_cast<uint64_t>(edits.original) : original.size(), 4);
  le(a, 0, 4);
  a.insert(a.end(), {0x20, edits.level, static_cast<uint8_t>(name.size())});
  a.insert(a.end(), name.begin(), name.end());
  le(a, edits.crc >= 0 ? static_cast<uint64_t>(edits.crc) : SlowCrc16(original), 2);
  a.push_back(0x20);
  le(a, edits.extended, 2);
  unsigned sum = 0;
  for (size_t i = 2; i < a.size(); ++i) sum += a[i];
  a[1] = static_cast<uint8_t>(sum);
  a.insert(a.end(), stream.begin(), stream.end());
  a.push_back(0);
  return a;
}

Bytes StreamOf(const std::vector<Block>& blocks) {
  BitWriter w;
  for (const Block& b : blocks) WriteBlock(w, b);
  return w.Finish();
}

struct Written {
  Bytes original;
  Bytes archive;
};
Written Write(const std::vector<Block>& blocks, const HeaderEdits& edits = {}) {
  Written m{Replay(blocks), {}};
  m.archive = Wrap(StreamOf(blocks), m.original, "LABEL.BIN", edits);
  return m;
}

// Random items making exactly `size` bytes: literals of any value and matches
// of 3 to 256 bytes from anywhere in the 8 KiB window, often its far end; in
// blocks of up to `block_items` items.
std::vector<Block> RandomMember(size_t size, uint32_t seed, size_t block_items = 5000) {
  std::mt19937 rng(seed);
  auto pick = [&](uint32_t lo, uint32_t hi) { return lo + static_cast<uint32_t>(rng() % (hi - lo + 1)); };
  std::vector<Block> blocks;
  size_t made = 0;
  while (made < size) {
    if (blocks.empty() || blocks.back().items.size() == block_items) blocks.emplace_back();
    std::vector<Item>& items = blocks.back().items;
    const size_t left = size - made;
    if (made == 0 || left < 3 || pick(0, 2) == 0) {
      items.push_back(Lit(static_cast<uint8_t>(rng())));
      ++made;
      continue;
    }
    const uint32_t window = static_cast<uint32_t>(std::min<size_t>(made, 8192));
    const uint32_t distance = pick(0, 3) == 0 ? window - pick(0, std::min(window - 1, 16u)) : pick(1, window);
    const uint32_t length = pick(3, static_cast<uint32_t>(std::min<size_t>(left, 256)));
    items.push_back(Match(length, distance));
    made += length;
  }
  return blocks;
}

// ------------------------------------------------------------ checks

void ExpectUnpacksTo(const Bytes& archive, const Bytes& original, const std::string& name) {
  const Unpacked r = Unpack(archive, kNoLimit);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(r.error.empty());
  EXPECT_EQ(r.name, name);
  EXPECT_EQ(r.consumed, archive.size());
  ASSERT_EQ(r.data.size(), original.size());
  EXPECT_TRUE(r.data == original) << "unpacked bytes differ";
}

// The driver's archive of `input` unpacks to it.
void ExpectRoundTrip(const Bytes& input) {
  const test::Result packed = test::Compress(input);
  ASSERT_NE(packed.size, 0u) << "the driver did not compress it";
  ExpectUnpacksTo(packed.archive, input, "TMP.AR");
}

Bytes CorpusPage(const std::string& name) {
  return host::ReadPbm(std::string(KAVRO_CORPUS_DIR) + "/" + name + ".pbm").bits;
}

// ------------------------------------------------------------ round trips

// Every corpus page the driver can pack, as it sends it (the file's bytes).
TEST(PrinterLh5, UnpacksTheDriversArchiveOfEveryCorpusPage) {
  size_t packed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(KAVRO_CORPUS_DIR)) {
    if (entry.path().extension() != ".pbm") continue;
    SCOPED_TRACE(entry.path().filename().string());
    const Bytes page = host::ReadPbm(entry.path().string()).bits;
    if (test::Compress(page).size == 0) continue;  // does not shrink (random pixels)
    ExpectRoundTrip(page);
    ++packed;
  }
  EXPECT_GE(packed, 14u);
}

// Sizes around the driver's window and block buffer and past many blocks.
TEST(PrinterLh5, UnpacksTheDriversArchivesOfManySizes) {
  const size_t sizes[] = {81,    100,   255,   2303,  2304,  2305,  4096,  8191,  8192,   8193,
                          16384, 16385, 33000, 65535, 65536, 99999, 131072, 150001, 204800};
  for (size_t size : sizes) {
    SCOPED_TRACE(size);
    ExpectRoundTrip(test::CompressibleRandom(size, static_cast<uint32_t>(size) * 7u + 1u));
  }
  const test::NamedInput structured[] = {
      {"81 zero bytes", Bytes(81, 0x00)},
      {"the 96-byte pattern", test::PatternOf96()},
      {"run of 200,000", Bytes(200000, 0xFF)},
      {"2,047 random bytes three times", [] {
         const Bytes one = test::UniformRandom(2047, 4);
         Bytes b;
         for (int i = 0; i < 3; ++i) b.insert(b.end(), one.begin(), one.end());
         return b;
       }()},
      {"four-valued random bytes", [] {
         Bytes b = test::UniformRandom(60000, 5);
         for (auto& v : b) v &= 3;
         return b;
       }()},
  };
  for (const test::NamedInput& c : structured) {
    SCOPED_TRACE(c.name);
    ExpectRoundTrip(c.input);
  }
}

// Random members of the whole format: any byte, matches from the far end of
// the 8 KiB window, blocks of many sizes, from empty to 200 KB.
TEST(PrinterLh5, UnpacksRandomStreamsOfTheWholeFormat) {
  const size_t sizes[] = {0, 1, 2, 3, 255, 8191, 8192, 8193, 16384, 65536, 100000, 200000};
  for (size_t size : sizes) {
    for (size_t block_items : {size_t{1}, size_t{700}, size_t{65535}}) {
      if (block_items == 1 && size > 8193) continue;  // a block per item: enough at small sizes
      SCOPED_TRACE(testing::Message() << size << " bytes in blocks of " << block_items << " items");
      const Written m = Write(RandomMember(size, static_cast<uint32_t>(size + block_items), block_items));
      ASSERT_EQ(m.original.size(), size);
      ExpectUnpacksTo(m.archive, m.original, "LABEL.BIN");
    }
  }
}

// Streams made to one purpose each.
TEST(PrinterLh5, UnpacksStreamsTheDriverNeverMakes) {
  const Bytes noise = test::UniformRandom(200000, 11);
  struct Case {
    const char* name;
    std::vector<Block> blocks;
  };
  std::vector<Case> cases;

  // Incompressible bytes as literals, in blocks of the largest item count.
  {
    std::vector<Block> blocks;
    for (size_t i = 0; i < noise.size(); ++i) {
      if (i % 65535 == 0) blocks.emplace_back();
      blocks.back().items.push_back(Lit(noise[i]));
    }
    cases.push_back({"200,000 random bytes as literals", blocks});
  }
  // The longest match from the farthest point, and its neighbours.
  {
    Block b;
    for (size_t i = 0; i < 8192; ++i) b.items.push_back(Lit(noise[i]));
    for (unsigned d : {8192u, 8192u, 8191u, 4097u, 4096u, 2049u, 2048u, 1u})
      for (unsigned len : {256u, 3u}) b.items.push_back(Match(len, d));
    cases.push_back({"matches at the window edge", {b}});
  }
  // Each position code with its smallest and largest distance.
  {
    Block b;
    for (size_t i = 0; i < 8192; ++i) b.items.push_back(Lit(noise[i]));
    for (unsigned k = 0; k < 14; ++k) {
      const unsigned lo = k == 0 ? 1 : (1u << (k - 1)) + 1, hi = 1u << k;
      b.items.push_back(Match(3 + k, lo));
      b.items.push_back(Match(200 - k, hi));
    }
    cases.push_back({"every position code", {b}});
  }
  // Codes of every length from 1 to 16, so that some are longer than the
  // lookup tables and decode the slow way: 17 symbols of each alphabet
  // (14 for positions) with lengths 1, 2, ..., n - 1, n - 1.
  {
    Block b;
    b.c_len.assign(510, 0);
    b.p_len.assign(14, 0);
    const uint16_t chars[] = {'a', 256, 'b', 509, 'c', 300, 'd', 257, 0, 400, 255, 260, 'e', 258, 'f', 270, 'g'};
    for (unsigned i = 0; i < 17; ++i) b.c_len[chars[i]] = static_cast<uint8_t>(std::min(i + 1, 16u));
    const uint8_t positions[] = {13, 0, 12, 1, 11, 2, 10, 3, 9, 4, 8, 5, 7, 6};
    for (unsigned i = 0; i < 14; ++i) b.p_len[positions[i]] = static_cast<uint8_t>(std::min(i + 1, 13u));
    std::mt19937 rng(3);
    size_t made = 0;
    while (b.items.size() < 3000) {
      const uint16_t c = chars[rng() % 17];
      if (c < 256) {
        b.items.push_back(Lit(static_cast<uint8_t>(c)));
        ++made;
        continue;
      }
      const unsigned k = static_cast<unsigned>(rng() % 14);
      const unsigned lo = k == 0 ? 1 : (1u << (k - 1)) + 1, hi = 1u << k;
      if (hi > made) continue;  // not reachable yet
      b.items.push_back(Match(c - 253u, lo + static_cast<unsigned>(rng() % (hi - lo + 1))));
      made += c - 253u;
    }
    cases.push_back({"codes of every length", {b}});
  }
  // Single-symbol tables decode from no bits; so does one code of length 1 from one bit each.
  {
    Block literal;
    literal.c_single = 'A';
    literal.p_single = 0;
    literal.items.assign(1000, Lit('A'));
    Block run;  // 256-byte matches at distance 1
    run.c_single = 509;
    run.p_single = 0;
    run.items.assign(300, Match(256, 1));
    Block far;  // distance 4,097 to 8,192: position code 13 alone, 12 more bits each
    far.c_len.assign(510, 0);
    far.c_len[256 + 250] = 1;
    far.p_single = 13;
    for (unsigned d = 8192; d > 4096; d -= 97) far.items.push_back(Match(253, d));
    cases.push_back({"single-symbol tables", {literal, run, far}});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Written m = Write(c.blocks);
    ExpectUnpacksTo(m.archive, m.original, "LABEL.BIN");
  }
}

// ------------------------------------------------------------ the container

TEST(PrinterLh5, ConsumesHeaderStreamAndEndByteOnly) {
  const test::Result packed = test::Compress(CorpusPage("product-2x1-203"));
  ASSERT_NE(packed.size, 0u);
  const Bytes& a = packed.archive;
  const size_t counted = packed.size + a[0] + 2;  // what ^GFC announces: no end byte
  ASSERT_EQ(a.size(), counted + 1);

  Bytes followed = a;
  followed.insert(followed.end(), {0x1F, 0x00, 0x2D});
  Bytes without_end(a.begin(), a.begin() + static_cast<ptrdiff_t>(counted));
  Bytes then_other = without_end;
  then_other.push_back('^');
  const struct {
    const char* name;
    const Bytes& archive;
    size_t consumed;
  } cases[] = {
      {"archive", a, a.size()},
      {"archive and more bytes", followed, a.size()},
      {"no end byte", without_end, counted},
      {"another byte in place of the end byte", then_other, counted},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Unpacked r = Unpack(c.archive, kNoLimit);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.consumed, c.consumed);
    EXPECT_EQ(r.name, "TMP.AR");
  }
}

// The limit is checked against the header, before anything is allocated: a
// header that claims 4 GB is refused at once.
TEST(PrinterLh5, RefusesAMemberLargerThanTheLimit) {
  const Bytes page = CorpusPage("product-2x1-203");
  const Bytes a = test::Compress(page).archive;
  ASSERT_FALSE(a.empty());
  EXPECT_TRUE(Unpack(a, page.size()).ok);
  const Unpacked over = Unpack(a, page.size() - 1);
  EXPECT_FALSE(over.ok);
  EXPECT_TRUE(over.data.empty());
  EXPECT_EQ(over.error, "member larger than the limit");

  const Unpacked huge = Unpack(Wrap({0x00}, {}, "X", {.original = 0xFFFFFFFF}), 1u << 20);
  EXPECT_FALSE(huge.ok);
  EXPECT_EQ(huge.error, "member larger than the limit");
}

// ------------------------------------------------------------ damage

void ExpectRefused(const Bytes& archive, const char* what = nullptr) {
  const Unpacked r = Unpack(archive, kNoLimit);
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.data.empty());
  EXPECT_FALSE(r.error.empty());
  if (what) {
    EXPECT_EQ(r.error, what);
  }
}

// A real archive's fields changed one at a time (the checksum made right
// again, except where it is the checksum that is wrong).
TEST(PrinterLh5, RefusesDamagedHeaders) {
  const Bytes page = CorpusPage("shipping-4x6-203");
  const test::Result packed = test::Compress(page);
  ASSERT_NE(packed.size, 0u);
  const Bytes stream(packed.archive.begin() + 33, packed.archive.end() - 1);
  ASSERT_TRUE(Unpack(Wrap(stream, page, "TMP.AR"), kNoLimit).ok);  // the test writer's header is right

  Bytes bad_sum = packed.archive;
  bad_sum[1] ^= 0x01;
  Bytes short_header = packed.archive;  // a header size that leaves no room for the name
  short_header[0] = 24;
  Bytes long_name = Wrap(stream, page, "TMP.AR");
  long_name[21] = 7;
  const struct {
    const char* name;
    Bytes archive;
    const char* error;
  } cases[] = {
      {"nothing", {}, "empty archive"},
      {"end of archive only", {0x00}, "no member (end of archive)"},
      {"header checksum", bad_sum, "header checksum"},
      {"header size below the fixed fields", short_header, "header too short"},
      {"name longer than the header", long_name, "name runs past the header"},
      {"method -lh6-", Wrap(stream, page, "TMP.AR", {.method = "-lh6-"}), "method is not -lh5-"},
      {"method -lh0-", Wrap(stream, page, "TMP.AR", {.method = "-lh0-"}), "method is not -lh5-"},
      {"header level 0", Wrap(stream, page, "TMP.AR", {.level = 0}), "header level is not 1"},
      {"header level 2", Wrap(stream, page, "TMP.AR", {.level = 2}), "header level is not 1"},
      {"an extended header", Wrap(stream, page, "TMP.AR", {.extended = 5}), "extended headers are not supported"},
      {"CRC-16", Wrap(stream, page, "TMP.AR", {.crc = SlowCrc16(page) ^ 0x0100}), "CRC-16 mismatch"},
      {"original size one more", Wrap(stream, page, "TMP.AR", {.original = int64_t(page.size()) + 1}), nullptr},
      {"original size one less", Wrap(stream, page, "TMP.AR", {.original = int64_t(page.size()) - 1}), nullptr},
      {"original size 0", Wrap(stream, page, "TMP.AR", {.original = 0}), nullptr},
      {"stream longer than its data", Wrap([&] {
         Bytes s = stream;
         s.push_back(0);
         return s;
       }(), page, "TMP.AR"), "compressed stream longer than its data"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectRefused(c.archive, c.error);
  }
}

// Cut anywhere: the archive (its header then claims more than is there) or
// only its stream, under a header that says so (the decoder then runs out).
TEST(PrinterLh5, RefusesTruncatedArchivesAndStreams) {
  for (const char* name : {"shipping-4x6-203", "product-2x1-203"}) {
    SCOPED_TRACE(name);
    const Bytes page = CorpusPage(name);
    const Bytes a = test::Compress(page).archive;
    ASSERT_FALSE(a.empty());
    const Bytes stream(a.begin() + 33, a.end() - 1);
    const size_t step = std::max<size_t>(1, stream.size() / 97);
    for (size_t cut = 0; cut < a.size() - 1; cut += (cut < 40 ? 1 : step)) {
      SCOPED_TRACE(cut);
      ExpectRefused(Bytes(a.begin(), a.begin() + static_cast<ptrdiff_t>(cut)));
    }
    for (size_t keep = 0; keep < stream.size(); keep += (keep + 8 > stream.size() ? 1 : step)) {
      SCOPED_TRACE(keep);
      ExpectRefused(Wrap(Bytes(stream.begin(), stream.begin() + static_cast<ptrdiff_t>(keep)), page, "TMP.AR"));
    }
  }
}

// One bit flipped anywhere in the stream but its last byte (whose low bits
// may be padding): refused, or, where the change leaves the output the same
// (a distance into a run of equal bytes), unpacked to the same bytes.
TEST(PrinterLh5, RefusesFlippedBitsInTheStream) {
  const test::NamedInput inputs[] = {
      {"shipping page", CorpusPage("shipping-4x6-203")},
      {"bitmap-like random bytes", test::CompressibleRandom(20000, 77)},
  };
  for (const test::NamedInput& in : inputs) {
    SCOPED_TRACE(in.name);
    const Bytes a = test::Compress(in.input).archive;
    ASSERT_FALSE(a.empty());
    const size_t stream_bytes = a.size() - 34;
    size_t flips = 0, refused = 0;
    for (size_t i = 0; i + 1 < stream_bytes; i += 1 + i / 64) {
      SCOPED_TRACE(i);
      Bytes damaged = a;
      damaged[33 + i] ^= static_cast<uint8_t>(1u << (i * 5 % 8));
      const Unpacked r = Unpack(damaged, kNoLimit);
      ++flips;
      if (!r.ok) {
        ++refused;
        EXPECT_FALSE(r.error.empty());
      } else {
        EXPECT_TRUE(r.data == in.input) << "a damaged stream unpacked to other bytes";
      }
    }
    EXPECT_GT(refused, flips * 9 / 10) << refused << " of " << flips << " flips refused";
  }
}

// Malformed tables and items, each made on purpose.
TEST(PrinterLh5, RefusesMalformedStreams) {
  const std::vector<Item> literals(100, Lit('x'));
  auto block = [&](auto edit) {
    Block b;
    b.items = literals;
    edit(b);
    return std::vector<Block>{b};
  };
  const struct {
    const char* name;
    Bytes archive;
    const char* error;
  } cases[] = {
      {"block of no items", Write(block([](Block& b) { b.item_count = 0; })).archive, "empty block"},
      {"incomplete character code", Write(block([](Block& b) { b.c_len[509] = 0; })).archive,
       "incomplete code table"},
      {"over-subscribed character code", Write(block([](Block& b) { b.c_len[2] = 8; })).archive,
       "over-subscribed code table"},
      {"incomplete pre-code", Write(block([](Block& b) { b.t_len[18] = 0; })).archive, "incomplete code table"},
      {"incomplete position code", Write(block([](Block& b) { b.p_len[0] = 4; })).archive,
       "incomplete code table"},
      {"position code length 17", Write(block([](Block& b) { b.p_len[13] = 17; })).archive, "code length over 16"},
      {"pre-code length 17", Write(block([](Block& b) { b.t_len[0] = 17; })).archive, "code length over 16"},
      {"pre-code count 20", Write(block([](Block& b) { b.t_count = 20; })).archive, "code table count too large"},
      {"position count 15", Write(block([](Block& b) { b.p_count = 15; })).archive, "code table count too large"},
      {"character count 511", Write(block([](Block& b) { b.c_count = 511; })).archive,
       "code table count too large"},
      {"no position codes", Write(block([](Block& b) {
         b.p_len.assign(14, 0);
         b.p_count = 3;
       })).archive, "empty code table"},
      {"zero run past the count", Write(block([](Block& b) {
         b.c_len.assign(510, 0);
         b.c_len['x'] = 1;  // after a run of 120 zeros, then a run of 179
         b.c_len[300] = 1;
         b.c_count = 150;
       })).archive, "code lengths run past their count"},
      {"single character 510", Write(block([](Block& b) { b.c_single = 510; })).archive,
       "single code outside its table"},
      {"single pre-code 19", Write(block([](Block& b) {
         b.c_single = 'x';
         b.t_single = 19;
       })).archive, "single code outside its table"},
      {"single position 14", Write(block([](Block& b) { b.p_single = 14; })).archive,
       "single code outside its table"},
      {"match at the start", Write(block([](Block& b) { b.items.insert(b.items.begin(), Match(3, 1)); })).archive,
       "match reaches before the start"},
      {"match from before the start", Write(block([](Block& b) { b.items.push_back(Match(3, 101)); })).archive,
       "match reaches before the start"},
      {"match past the size", Write(block([](Block& b) { b.items.push_back(Match(10, 5)); }), {.original = 105})
                                   .archive, "match runs past the member's size"},
      {"items past the size", Write(block([](Block&) {}), {.original = 99}).archive,
       "items beyond the member's size"},
      {"fewer items than the size", Write(block([](Block&) {}), {.original = 101}).archive, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectRefused(c.archive, c.error);
  }
}

// Random bytes as the stream of a well-formed header, sizes from nothing to
// a megabyte: refused, without a crash, a read outside the span or a hang.
TEST(PrinterLh5, RefusesRandomStreams) {
  std::mt19937 rng(2024);
  for (int i = 0; i < 400; ++i) {
    SCOPED_TRACE(i);
    const Bytes stream = test::UniformRandom(rng() % 300, static_cast<uint32_t>(i));
    const Bytes original(rng() % (i % 4 == 0 ? 1u << 20 : 5000u), 0);
    ExpectRefused(Wrap(stream, original));
  }
}

}  // namespace
}  // namespace kavro
