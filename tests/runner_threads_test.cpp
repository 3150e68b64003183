// Eight devices on eight threads, each printing a job of its own in the
// archive form through the loaded module and the stand-in engine, all at
// once: every stream equals the one the job gives printed alone, and
// nothing is left behind. Also built under ThreadSanitizer
// (cmake/tsan_job_threads.cmake).
#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "support/full_job.h"

using namespace kavro::host;

namespace {

TEST(JobThreads, EightDevicesPrintAtOnceAsEachDoesAlone) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 4;
  const DriverModule driver(KAVRO_MODULE_PATH);
  const uint64_t blocks = MemoryStats().live_blocks;

  // Different jobs: drawn in other places, upright and turned, some with
  // text in a system font.
  std::vector<Job> jobs;
  std::vector<std::string> alone;
  for (int i = 0; i < kThreads; ++i) {
    kavro::test::FullJobOptions o;
    o.form = kavro::test::kOutputForms[3];
    o.landscape = i % 2 == 1;
    o.corpus_dir = KAVRO_CORPUS_DIR;
    o.variant = i;
    o.system_font_text = i % 4 == 0;
    jobs.push_back(kavro::test::FullJob(o));
    ASSERT_TRUE(jobs.back().settings.binary_output && jobs.back().settings.compress) << "the archive form";
    RecordingSink sink;
    RunJob(driver, jobs.back(), sink);
    alone.push_back(sink.stream());
    ASSERT_NE(alone.back().find("^GFC,"), std::string::npos);
  }
  for (int i = 1; i < kThreads; ++i) ASSERT_NE(alone[i], alone[0]) << "job " << i << " differs from the first";

  std::vector<std::vector<std::string>> got(kThreads);
  std::vector<std::string> errors(kThreads);
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      try {
        for (int round = 0; round < kRounds; ++round) {
          RecordingSink sink;
          RunJob(driver, jobs[i], sink);
          got[i].push_back(sink.stream());
        }
      } catch (const std::exception& e) {
        errors[i] = e.what();
      }
    });
  }
  for (auto& t : threads) t.join();

  for (int i = 0; i < kThreads; ++i) {
    SCOPED_TRACE(testing::Message() << "thread " << i);
    EXPECT_EQ(errors[i], "");
    ASSERT_EQ(got[i].size(), size_t(kRounds));
    for (int round = 0; round < kRounds; ++round) EXPECT_TRUE(got[i][round] == alone[i]) << "round " << round;
  }
  EXPECT_EQ(MemoryStats().live_blocks, blocks);
}

}  // namespace
