// Two compressions at the same time share nothing: each thread's archives
// equal the ones made one at a time. Also built under ThreadSanitizer
// (archive.cmake).
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "support/archive_helpers.h"

namespace kavro {
namespace {

using test::Bytes;

TEST(ArchiveThreads, TwoAtOnceGiveTheSameArchivesAsOneAtATime) {
  const Bytes inputs[2] = {test::CompressibleRandom(40000, 21), test::CompressibleRandom(25000, 22)};
  Bytes expected[2];
  for (int i = 0; i < 2; ++i) {
    expected[i] = test::Compress(inputs[i]).archive;
    ASSERT_FALSE(expected[i].empty());
  }
  constexpr int kRounds = 8;
  std::vector<Bytes> got[2];
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i) {
    threads.emplace_back([&, i] {
      for (int round = 0; round < kRounds; ++round) got[i].push_back(test::Compress(inputs[i]).archive);
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < 2; ++i) {
    for (int round = 0; round < kRounds; ++round) {
      SCOPED_TRACE(testing::Message() << "thread " << i << " round " << round);
      EXPECT_TRUE(got[i][round] == expected[i]);
    }
  }
}

}  // namespace
}  // namespace kavro
