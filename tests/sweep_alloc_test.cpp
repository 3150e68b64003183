// The allocation-failure sweep: one job that uses everything, in each output
// form, with every allocation it makes failing in turn.
//
// Each time: nothing crashes; a call answers failure only when the failed
// request was its own and it is a call allowed to fail for want of memory;
// every later call still answers as it should; the stream that went out is
// read by the printer stand-in without a warning, with every label of the
// job in it and, unless a call reported the failure or a face went missing
// from the device's list, each label as printed without the failure; and the
// teardown leaves nothing of the driver's behind. The sweep ends at the
// first index the job no longer reaches, which must give the job's stream.
#include <gtest/gtest.h>

#include <set>

#include "engine/ddi_text.h"
#include "support/frame_fixture.h"
#include "support/full_job.h"
#include "support/printer_view.h"

using namespace kavro::host;
using kavro::test::EngineHoldings;

namespace {

const DriverModule& Driver() {
  static DriverModule driver(KAVRO_MODULE_PATH);
  return driver;
}

// One run of a job, call by call as an engine makes them, going on after a
// call that fails. What each call answered is kept.
struct CallRun {
  std::string stream;
  std::vector<std::string> refused;  // the calls that answered failure
  bool device = false;               // the device and its surface were made
  uint64_t device_requests = 0;      // allocation requests made while the device was made
};

CallRun RunByCalls(const Job& job, uint64_t fail_at, std::vector<std::string>& faults) {
  CallRun run;
  RecordingSink sink;
  ResetMemoryStats();
  FailNthAllocation(fail_at);
  // Whether the failing request is made inside what `fn` calls.
  auto hit_in = [fail_at](uint64_t before) { return fail_at && before < fail_at && AllocationCount() >= fail_at; };
  auto call = [&](const char* name, const std::set<std::string>& may_fail, auto&& fn) {
    const uint64_t before = AllocationCount();
    ClearLastError();
    try {
      fn();
    } catch (const DriverError& e) {
      run.refused.push_back(e.call());
      if (!hit_in(before) || !may_fail.count(e.call()))
        faults.push_back(std::string(name) + ": " + e.what() + (hit_in(before) ? "" : " (no allocation failed)"));
      if (e.call() == "DrvTextOut" && LastError() != ERROR_NOT_ENOUGH_MEMORY)
        faults.push_back("DrvTextOut failed with last error " + std::to_string(LastError()));
    }
  };
  {
    std::unique_ptr<DeviceContext> dc;
    call("device", {"DrvEnablePDEV", "DrvEnableSurface"},
         [&] { dc = std::make_unique<DeviceContext>(Driver(), job.settings, sink); });
    run.device_requests = AllocationCount();
    if (dc) {
      run.device = true;
      DWORD id = 0;
      for (const Document& doc : job.documents) {
        call("DrvStartDoc", {"DrvStartDoc"}, [&] { dc->StartDoc(doc.name, ++id); });
        for (const Page& page : doc.pages) {
          call("DrvStartPage", {}, [&] { dc->StartPage(); });
          for (const DrawOp& op : page.ops) call("draw", {"DrvTextOut"}, [&] { dc->Draw(op); });
          call("DrvSendPage", {}, [&] { dc->SendPage(); });
        }
        call("DrvEndDoc", {}, [&] { dc->EndDoc(); });
      }
    }
  }
  FailNthAllocation(0);
  run.stream = sink.stream();
  return run;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\n";
  return s;
}

class AllocationSweep : public ::testing::TestWithParam<kavro::test::OutputForm> {};

TEST_P(AllocationSweep, EveryRequestOfTheWholeJobFailsCleanly) {
  for (const bool landscape : {false, true}) {
    SCOPED_TRACE(landscape ? "landscape" : "upright");
    const Job job = kavro::test::FullJob({GetParam(), landscape, KAVRO_CORPUS_DIR});
    std::vector<std::string> faults;
    const EngineHoldings before;
    const CallRun reference = RunByCalls(job, 0, faults);
    ASSERT_TRUE(faults.empty()) << Joined(faults);
    ASSERT_TRUE(reference.refused.empty()) << Joined(reference.refused);
    const uint64_t total = AllocationCount();
    const auto expected = kavro::test::ReadBack(reference.stream, job.settings);
    ASSERT_EQ(kavro::test::AllWarnings(expected), "");
    ASSERT_GE(expected.labels.size(), 7u);
    // The same job sent whole, as it goes out when a document has no
    // difference buffers.
    Job whole_job = job;
    whole_job.settings.delta = false;
    const auto whole = kavro::test::ReadBack(RunByCalls(whole_job, 0, faults).stream, job.settings);
    ASSERT_EQ(whole.labels.size(), expected.labels.size());

    uint64_t i = 1;
    for (;; ++i) {
      SCOPED_TRACE(testing::Message() << "allocation " << i << " of " << total);
      const CallRun run = RunByCalls(job, i, faults);
      ASSERT_TRUE(faults.empty()) << Joined(faults);
      ASSERT_EQ(EngineHoldings(), before) << "after DrvDisablePDEV";
      if (AllocationCount() < i) {
        EXPECT_EQ(run.stream, reference.stream);
        break;
      }
      if (!run.device) {
        EXPECT_EQ(run.stream, "") << "no device, no bytes";
        continue;
      }
      const auto got = kavro::test::ReadBack(run.stream, job.settings);
      ASSERT_EQ(kavro::test::AllWarnings(got), "");
      ASSERT_EQ(got.labels.size(), expected.labels.size()) << "every label of the job";
      // A face that could not be made leaves the device's list; a failure
      // that a call reported is the engine's to act on. Any other failure
      // must not change what is printed: each label is the one of the job,
      // or of the job sent whole (difference buffers missing). The device
      // fields of difference labels print reversed into the kept image, so
      // those two differ.
      const bool face_missing = i < run.device_requests;
      if (!face_missing && run.refused.empty()) {
        for (size_t l = 0; l < got.labels.size(); ++l) {
          SCOPED_TRACE(testing::Message() << "label " << l + 1);
          const std::string as_job = kavro::test::FirstDifference(got.labels[l].image, expected.labels[l].image);
          if (!as_job.empty()) {
            EXPECT_EQ(kavro::test::FirstDifference(got.labels[l].image, whole.labels[l].image), "") << as_job;
          }
          EXPECT_EQ(got.labels[l].copies, expected.labels[l].copies);
        }
      }
      ASSERT_LT(i, total + 1);
    }
    EXPECT_EQ(i, total + 1) << "the sweep reached every request";
    std::printf("[ %s %s: %llu requests ]\n", GetParam().name, landscape ? "landscape" : "upright",
                static_cast<unsigned long long>(total));
  }
}

// The same sweep through the runner, as the tools print: the job either
// completes with all its pages, or stops with an error that names the call
// that failed and says that memory ran out; whatever went out before the stop is read without a warning
// (every label begun is closed), and nothing is left behind.
TEST_P(AllocationSweep, TheRunnerCompletesTheJobOrNamesTheFailedCall) {
  const Job job = kavro::test::FullJob({GetParam(), true, KAVRO_CORPUS_DIR});
  const EngineHoldings before;
  RecordingSink reference;
  ResetMemoryStats();
  const size_t pages = RunJob(Driver(), job, reference).pages_sent;
  const uint64_t total = AllocationCount();
  for (uint64_t i = 1; i <= total + 1; ++i) {
    SCOPED_TRACE(testing::Message() << "allocation " << i << " of " << total);
    RecordingSink sink;
    ResetMemoryStats();
    FailNthAllocation(i);
    std::string error;
    try {
      EXPECT_EQ(RunJob(Driver(), job, sink).pages_sent, pages);
    } catch (const DriverError& e) {
      error = e.what();
      EXPECT_TRUE(error.starts_with(e.call() + ": ")) << error;
      EXPECT_NE(error.find("out of memory"), std::string::npos) << error;
    }
    FailNthAllocation(0);
    ASSERT_EQ(EngineHoldings(), before) << "after DrvDisablePDEV";
    EXPECT_EQ(kavro::test::AllWarnings(kavro::test::ReadBack(sink.stream(), job.settings)), "") << error;
    if (i == total + 1) {
      EXPECT_EQ(error, "");
      EXPECT_EQ(sink.stream(), reference.stream());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, AllocationSweep, ::testing::ValuesIn(kavro::test::kOutputForms),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
