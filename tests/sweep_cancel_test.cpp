// Cancel at every point: the job that uses everything, cancelled at each
// abort check the driver makes in it, in turn, and before each page.
//
// Each time the stream is read by the printer stand-in without a warning
// other than the one of the cancelled graphic, every label sent before the
// cancel prints as without it, the stream ends with the reset label, and the
// teardown leaves nothing of the driver's behind. (The job's text in a
// system font is left out: it takes no part in a cancel, and each device
// would set up the system's fonts again.)
#include <gtest/gtest.h>

#include <limits>

#include "support/frame_fixture.h"
#include "support/full_job.h"
#include "support/printer_view.h"

using namespace kavro::host;
using kavro::test::EngineHoldings;

namespace {

constexpr char kReset[] = "^XA^MCY^LRN^XZ\r\n";

const DriverModule& Driver() {
  static DriverModule driver(KAVRO_MODULE_PATH);
  return driver;
}

struct CancelCase {
  kavro::test::OutputForm form;
  bool landscape;
};

class CancelSweep : public ::testing::TestWithParam<CancelCase> {};

TEST_P(CancelSweep, EveryAbortCheckOfTheJobCancelsCleanly) {
  // Every row of every graphic is an abort check.
  const Job job = kavro::test::FullJob({GetParam().form, GetParam().landscape, KAVRO_CORPUS_DIR, 0, false});
  const EngineHoldings before;
  RecordingSink reference;
  RunJob(Driver(), job, reference);
  const auto expected = kavro::test::ReadBack(reference.stream(), job.settings);
  ASSERT_EQ(kavro::test::AllWarnings(expected), "");

  size_t cancels = 0, pages_before = 0;
  for (size_t d = 0; d < job.documents.size(); ++d) {
    // The job up to this document, which is cancelled.
    Job cut = job;
    cut.documents.resize(d + 1);
    Document& doc = cut.documents[d];
    for (size_t p = 0; p < doc.pages.size(); ++p) {
      // The checks the page makes: cancelled after its last one, the page
      // goes out whole.
      doc.cancel = CancelPoint{p, std::numeric_limits<uint64_t>::max()};
      uint64_t checks = 0;
      RecordingSink counting;
      RunJob(Driver(), cut, counting, [&](size_t sent) {
        if (sent == pages_before + p + 1) checks = AbortChecks();
      });
      size_t labels_before_page = 0;  // read from the cancel before the page starts
      for (uint64_t k = 0; k <= checks; ++k) {
        SCOPED_TRACE(testing::Message() << "document " << d + 1 << " page " << p + 1 << " check " << k << " of "
                                        << checks);
        doc.cancel = CancelPoint{p, k};
        RecordingSink sink;
        const JobResult result = RunJob(Driver(), cut, sink);
        ++cancels;
        ASSERT_EQ(EngineHoldings(), before) << "after DrvDisablePDEV";
        EXPECT_EQ(result.documents_cancelled, 1u);
        EXPECT_EQ(result.pages_sent, pages_before + p + (k ? 1 : 0));
        const std::string stream = sink.stream();
        ASSERT_TRUE(stream.ends_with(kReset)) << stream.substr(stream.size() > 80 ? stream.size() - 80 : 0);

        const auto got = kavro::test::ReadBack(stream, job.settings);
        std::string warnings = kavro::test::AllWarnings(got);
        // A graphic cut short says so, once; one cancelled after its last
        // row has all of it.
        const bool cut_short = k > 0 && k < checks;
        const size_t cancelled = warnings.find("cancelled here");
        EXPECT_EQ(cancelled != std::string::npos, cut_short) << warnings;
        if (cancelled != std::string::npos) {
          const size_t line = warnings.rfind('\n', cancelled) + 1;  // npos + 1 is 0
          warnings.erase(line, warnings.find('\n', cancelled) + 1 - line);
        }
        EXPECT_EQ(warnings, "");
        // The labels before the page, and the page's own once it has begun.
        if (k == 0) labels_before_page = got.labels.size();
        EXPECT_EQ(got.labels.size(), labels_before_page + (k ? 1 : 0));
        // Every label but one cut short prints as in the whole job.
        ASSERT_LE(got.labels.size(), expected.labels.size());
        const size_t complete = got.labels.size() - (cut_short ? 1 : 0);
        for (size_t l = 0; l < complete; ++l) {
          SCOPED_TRACE(testing::Message() << "label " << l + 1);
          EXPECT_EQ(kavro::test::FirstDifference(got.labels[l].image, expected.labels[l].image), "");
        }
      }
    }
    pages_before += job.documents[d].pages.size();
  }
  std::printf("[ %s %s: %zu cancels ]\n", GetParam().form.name, GetParam().landscape ? "landscape" : "upright",
              cancels);
}

// A cancel from outside the job (a signal, or an output that failed, as
// kavro print has it) arriving with each piece the driver writes, in turn:
// the page in progress stops at its next abort check, the job ends with the
// reset label, what went out before the cancel is the job's own, and the
// stream reads as above.
TEST_P(CancelSweep, ACancelFromOutsideWithEveryWriteEndsTheJobCleanly) {
  const Job job = kavro::test::FullJob({GetParam().form, GetParam().landscape, KAVRO_CORPUS_DIR, 0, false});
  const EngineHoldings before;
  RecordingSink reference;
  RunJob(Driver(), job, reference);
  const std::vector<std::string>& pieces = reference.pieces();
  const auto expected = kavro::test::ReadBack(reference.stream(), job.settings);

  for (size_t m = 1; m <= pieces.size(); ++m) {
    SCOPED_TRACE(testing::Message() << "cancel with piece " << m << " of " << pieces.size());
    std::string stream, sent;
    size_t written = 0;
    CallbackSink sink([&](std::span<const uint8_t> bytes) {
      stream.append(bytes.begin(), bytes.end());
      if (++written == m) {
        sent = stream;
        RequestAbort();
      }
    });
    RunJob(Driver(), job, sink);
    ArmAbort(0);  // a cancel with the job's very last piece stays requested
    ASSERT_EQ(EngineHoldings(), before) << "after DrvDisablePDEV";
    ASSERT_TRUE(reference.stream().starts_with(sent)) << "what went out before the cancel is the job's";
    ASSERT_TRUE(stream.ends_with(kReset));

    const auto got = kavro::test::ReadBack(stream, job.settings);
    std::string warnings = kavro::test::AllWarnings(got);
    const size_t cancelled = warnings.find("cancelled here");
    bool cut_short = false;
    if (cancelled != std::string::npos) {
      cut_short = true;
      const size_t line = warnings.rfind('\n', cancelled) + 1;
      warnings.erase(line, warnings.find('\n', cancelled) + 1 - line);
    }
    EXPECT_EQ(warnings, "");
    ASSERT_LE(got.labels.size(), expected.labels.size());
    for (size_t l = 0; l + (cut_short ? 1 : 0) < got.labels.size(); ++l) {
      SCOPED_TRACE(testing::Message() << "label " << l + 1);
      EXPECT_EQ(kavro::test::FirstDifference(got.labels[l].image, expected.labels[l].image), "");
    }
  }
}

std::vector<CancelCase> Cases() {
  std::vector<CancelCase> cases;
  for (const auto& form : kavro::test::kOutputForms)
    for (const bool landscape : {false, true}) cases.push_back({form, landscape});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Forms, CancelSweep, ::testing::ValuesIn(Cases()), [](const auto& info) {
  return std::string(info.param.form.name) + (info.param.landscape ? "_landscape" : "_upright");
});

}  // namespace
