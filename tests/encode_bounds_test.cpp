// The encoders at tiny sizes, with every buffer placed flush against an
// inaccessible page, before or after it: a read or write outside a buffer
// faults at once instead of passing unnoticed.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "encode/encode.h"

namespace {

enum class Guard { kAfter, kBefore };

// n bytes that end where an inaccessible page begins (kAfter) or begin where
// one ends (kBefore). Filled with junk.
class GuardedBuffer {
 public:
  GuardedBuffer(size_t n, Guard guard) : n_(n) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    span_ = ((n + page - 1) / page + 2) * page;
    void* m = mmap(nullptr, span_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    EXPECT_NE(m, MAP_FAILED);
    base_ = static_cast<char*>(m);
    mprotect(base_, page, PROT_NONE);
    mprotect(base_ + span_ - page, page, PROT_NONE);
    data_ = guard == Guard::kAfter ? base_ + span_ - page - n : base_ + page;
    std::memset(data_, 0x5a, n);
  }
  ~GuardedBuffer() { munmap(base_, span_); }
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;
  char* data() { return data_; }
  BYTE* bytes() { return reinterpret_cast<BYTE*>(data_); }
  std::string str() const { return std::string(data_, n_); }

 private:
  size_t n_, span_;
  char* base_;
  char* data_;
};

TEST(EncodeBounds, CompressionOfShortRowsStaysInsideItsBuffers) {
  // Rows of 0, 2, 4 ... digits, each compressed first as a new row and then
  // as a repeat; every buffer holds exactly cb + 1 bytes.
  const char* rows[] = {"", "00", "F0", "0F", "FF", "0000", "A000", "FFFFFF", "0FFFFF", "00000000", "12345670"};
  for (Guard guard : {Guard::kAfter, Guard::kBefore}) {
    for (const char* digits : rows) {
      SCOPED_TRACE(std::string(digits) + (guard == Guard::kAfter ? " guard after" : " guard before"));
      const std::string text = std::string(digits) + '\n';
      const size_t cb = text.size();
      GuardedBuffer row(cb + 1, guard), prev(cb + 1, guard), out(cb + 1, guard);
      std::memcpy(row.data(), text.c_str(), cb + 1);
      prev.data()[0] = '\0';
      Compression(out.data(), row.data(), prev.data(), LONG(cb));
      const std::string first = out.data();
      Compression(out.data(), row.data(), prev.data(), LONG(cb));
      const std::string second = out.data();
      if (cb == 1) {
        EXPECT_EQ(first, "\n");
        EXPECT_EQ(second, "\n");
      } else {
        EXPECT_EQ(second, ":\n");
      }
      // Then the run coder over the compressed line, output of cb + 1 bytes.
      GuardedBuffer line(first.size() + 1, guard), coded(first.size() + 1, guard);
      std::memcpy(line.data(), first.c_str(), first.size() + 1);
      ADCompression(coded.data(), line.data(), LONG(first.size()));
      EXPECT_LE(std::strlen(coded.data()), first.size());
    }
  }
}

TEST(EncodeBounds, ADCompressionReadsOnlyTheLine) {
  std::mt19937 rng(23);
  for (Guard guard : {Guard::kAfter, Guard::kBefore}) {
    for (size_t len = 0; len <= 40; ++len) {
      SCOPED_TRACE("length " + std::to_string(len));
      GuardedBuffer in(len + 1, guard), out(len + 1, guard);
      for (size_t i = 0; i < len; ++i) in.data()[i] = "00F"[rng() % 3];
      in.data()[len] = '\0';
      ADCompression(out.data(), in.data(), LONG(len));
      EXPECT_LE(std::strlen(out.data()), len);
    }
  }
}

// The run coder and the one-pass row coder in each instruction set, at
// lengths around their 64-character words and 96-character tail.
TEST(EncodeBounds, RowCodersOfEveryIsaReadAndWriteOnlyTheirBuffers) {
  std::mt19937 rng(43);
  for (kavro::Isa isa : {kavro::Isa::kPortable, kavro::Isa::kSse2, kavro::Isa::kAvx2, kavro::Isa::kAvx512}) {
    if (!kavro::IsaSupported(isa)) continue;
    for (Guard guard : {Guard::kAfter, Guard::kBefore}) {
      for (size_t len = 0; len <= 300; ++len) {
        SCOPED_TRACE("isa " + std::to_string(int(isa)) + " length " + std::to_string(len));
        GuardedBuffer in(len + 1, guard), out(len + 1, guard);
        for (size_t i = 0; i < len; ++i) in.data()[i] = "00F"[rng() % 3];
        in.data()[len] = '\0';
        EXPECT_LE(kavro::ADCompressionWith(isa, out.data(), in.data(), LONG(len)), len);
        if (len % 2 == 0) continue;
        // A row text of len - 1 digits and its line feed, twice (the repeat).
        GuardedBuffer prev(len + 1, guard), coded(len + 1, guard);
        if (len > 0) in.data()[len - 1] = '\n';
        prev.data()[0] = '\0';
        kavro::CompressRow(isa, coded.data(), in.data(), prev.data(), LONG(len));
        kavro::CompressRow(isa, coded.data(), in.data(), prev.data(), LONG(len));
      }
    }
  }
}

TEST(EncodeBounds, HexRowsAndTurnStayInsideTheImage) {
  std::mt19937 rng(29);
  for (Guard guard : {Guard::kAfter, Guard::kBefore}) {
    for (LONG w : {0, 1, 2, 15, 16, 17, 31, 33}) {
      for (LONG h : {1, 7, 8, 13, 16, 17, 24}) {
        SCOPED_TRACE("w " + std::to_string(w) + " h " + std::to_string(h));
        const size_t n = size_t(w) * h;
        GuardedBuffer image(n, guard), text(n * 2 + 2 * size_t(h), guard);
        for (size_t i = 0; i < n; ++i) image.bytes()[i] = static_cast<BYTE>(rng());
        HexRows(text.data(), image.bytes(), w, h);
        EXPECT_EQ(text.data()[text.str().size() - 2], '\n');
        const size_t turned = size_t(h / 8 * 8) * w;
        GuardedBuffer dst(turned, guard);
        kRotateBitmap(dst.bytes(), image.bytes(), w, h);
      }
    }
  }
}

}  // namespace
