// The allocation sweep at the tool level: `kavro print` on a job file that
// uses everything, with each allocation request of the program failing in
// turn (the stand-in engine's KAVRO_HOST_FAIL_ALLOCATION hook).
//
// Each time the program either succeeds, and its output file holds a stream
// the printer stand-in reads without a warning, with every label; or it
// fails with one line "kavro: WHERE: what" that says memory ran out and a
// failure status, and leaves no output file. The sweep ends at the first request the program no longer
// makes, which must give the stream of an undisturbed run.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "support/cli_run.h"
#include "support/full_job.h"

namespace {

using kavro::test::CliProcess;
using kavro::test::ScratchDir;

constexpr char kHookLine[] = "kavrohost: allocation request ";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Upright and turned, every form would take minutes of processes; the
// archive form makes the most allocations, turned the most work.
std::string JobFile(const std::string& corpus) {
  return R"({
  "settings": {"dpmm": 8, "size": [25.4, 50.8], "format": "lh5", "copies": 2, "crop": true, "delta": true,
               "landscape": true},
  "documents": [
    {"name": "Parts labels", "pages": [
      {"items": [{"image": ")" + corpus + R"(/product-2x1-203.pbm"},
                 {"rect": [10, 10, 110, 50], "line": 2},
                 {"text": "SHIP 7", "font": "Kavro Font D", "height": 36, "x": 20, "y": 100},
                 {"text": "KV-1007", "font": "KV 128B 10mil", "height": 60, "x": 120, "y": 60},
                 {"text": ")" + kavro::test::LongDeviceText() + R"(", "font": "Kavro Font A", "height": 27,
                  "x": 0, "y": 150}]},
      {"items": [{"image": ")" + corpus + R"(/asset-100x50-203.pbm"},
                 {"rect": [100, 40, 80, 100], "fill": true},
                 {"text": "PAGE 2", "font": "Kavro OCR-B", "height": 28, "x": 30, "y": 20}]},
      {"items": [{"passthrough": ")" + std::string("^XA^FO20,20^ADN,36,20^FDown commands^FS^XZ\\r\\n") + R"("}]}
    ]},
    {"name": "KPL PASSTHROUGH", "pages": [
      {"items": [{"passthrough": "^XA^FO20,20^ADN,36,20^FDown commands^FS^XZ\r\n"}]}
    ]}
  ]
})";
}

TEST(CliAllocationSweep, EveryRequestOfKavroPrintFailsCleanly) {
  ScratchDir dir;
  const std::string job = dir.Write("job.json", JobFile(KAVRO_CORPUS_DIR));
  const std::string out = dir / "out.kpl";
  const kavro::test::CliResult reference = CliProcess({"print", job, "-o", out}).Finish();
  ASSERT_EQ(reference.status, 0) << reference.err;
  for (const std::string& line : Lines(reference.err)) ASSERT_TRUE(line.starts_with("kavro: warning: ")) << line;
  const std::string expected_stream = kavro::test::ReadFile(out);
  kavro::host::LabelSettings label;  // the label as it comes out of the printer
  label.label_width = 254;
  label.label_length = 508;
  const auto expected = kavro::test::ReadBack(expected_stream, label);
  ASSERT_EQ(kavro::test::AllWarnings(expected), "");
  ASSERT_GE(expected.labels.size(), 3u);

  size_t failed = 0, completed = 0;
  uint64_t n = 1;
  for (;; ++n) {
    SCOPED_TRACE(testing::Message() << "allocation request " << n);
    std::filesystem::remove(out);
    const kavro::test::CliResult r =
        CliProcess({"print", job, "-o", out}, "", KAVRO_CLI_PATH, {std::string(kavro::host::kFailAllocationVariable) + "=" +
                                                    std::to_string(n)})
            .Finish();
    std::vector<std::string> said;  // the program's own lines, warnings apart
    bool hooked = false;
    for (const std::string& line : Lines(r.err)) {
      if (line.starts_with(kHookLine)) {
        hooked = true;
      } else if (!line.starts_with("kavro: warning: ")) {
        said.push_back(line);
      }
    }
    if (!hooked) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_TRUE(kavro::test::ReadFile(out) == expected_stream);
      EXPECT_GT(n, 10u);
      break;
    }
    ++(r.status == 0 ? completed : failed);
    if (r.status == 0) {
      EXPECT_TRUE(said.empty()) << r.err;
      ASSERT_TRUE(std::filesystem::exists(out));
      const auto got = kavro::test::ReadBack(kavro::test::ReadFile(out), label);
      EXPECT_EQ(kavro::test::AllWarnings(got), "");
      EXPECT_EQ(got.labels.size(), expected.labels.size());
    } else {
      EXPECT_LT(r.status, 128) << "not a crash: " << r.err;
      ASSERT_EQ(said.size(), 1u) << r.err;
      EXPECT_TRUE(said[0].starts_with("kavro: ") && said[0].find(": ", 7) != std::string::npos) << said[0];
      EXPECT_NE(said[0].find("out of memory"), std::string::npos) << said[0];
      EXPECT_FALSE(std::filesystem::exists(out)) << "a failed job leaves no file";
      EXPECT_EQ(dir.Files(), std::vector<std::string>{"job.json"}) << "nor a temporary one";
    }
    ASSERT_LT(n, 2000u);
  }
  std::printf("[ %llu requests: %zu runs completed, %zu failed with their line ]\n",
              static_cast<unsigned long long>(n - 1), completed, failed);
}

}  // namespace
