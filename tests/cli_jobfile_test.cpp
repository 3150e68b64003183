// Job files through the real binary: the exact FILE:LINE:COL line for each
// kind of mistake wherever it sits in the text, items checked as a whole
// whatever the order of their keys, and deep nesting refused where it starts.
#include <gtest/gtest.h>

#include "support/cli_run.h"

namespace kavro::test {
namespace {

struct Refusal {
  const char* name;
  std::string job;
  std::string line;  // the error line after "kavro: FILE:"
};

// The job file's one error line, with the file name taken off; the run must
// fail with status 1 and leave no output file.
std::string ErrorLine(const std::string& job) {
  ScratchDir dir;
  const std::string file = dir.Write("job.json", job);
  const CliResult r = RunCli({"print", file, "-o", dir / "out.kpl"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(dir.Files(), std::vector<std::string>{"job.json"});
  const std::string prefix = "kavro: " + file + ":";
  if (!r.err.starts_with(prefix)) return "unexpected: " + r.err;
  return r.err.substr(prefix.size());
}

std::string Items(const std::string& items) { return "{\"pages\": [{\"items\": [" + items + "]}]}"; }

TEST(CliJobFile, ErrorsNameTheirLineAndColumn) {
  const Refusal cases[] = {
      {"lines and CRLF", "{\r\n  \"settings\": {\r\n    \"dpmm\": 7\r\n  },\r\n  \"pages\": []\r\n}",
       "3:13: dpmm: 7 is not one of 6, 8, 12, 24\n"},
      {"resolution far out of range", "{\"settings\": {\"dpmm\": 300}, \"pages\": []}",
       "1:23: dpmm: 300 is not one of 6, 8, 12, 24\n"},
      {"syntax on a later line", "{\"pages\": [\n    {\"items\": [}\n  ]\n}",
       "2:16: syntax error while parsing value - unexpected '}'; expected '[', '{', or a literal\n"},
      {"columns count bytes", "{\"settings\": {\"prefix\": \"\xC3\xA9\xC3\xA9\xC3\xA9\"}, \"pages\": [], \"x\": 1}",
       "1:49: unknown key \"x\" in the job\n"},
      {"byte order mark", "\xEF\xBB\xBF{\"pages\": [], \"x\": 1}", "1:18: unknown key \"x\" in the job\n"},
      {"escaped quote in a key", "{\"settings\": {\"dpm\\\"m\": 1}, \"pages\": []}",
       "1:15: unknown key \"dpm\"m\" in settings\n"},
      {"duplicate key", "{\"pages\": [], \"pages\": []}", "1:15: duplicate key \"pages\"\n"},
      {"after many good items",
       Items("{\"rect\": [0,0,1,1]}, {\"rect\": [0,0,1,1]}, {\"text\": \"A\", \"height\": 20}"),
       "1:65: a text item needs \"font\"\n"},
      {"cancel point before the pages", "{\"documents\": [{\"cancel_at\": {\"page\": 2}, \"pages\": [{}]}]}",
       "1:39: cancel_at page is out of range (1 to 1)\n"},
      {"documents empty", "{\"documents\": []}", "1:15: documents is empty\n"},
      // An item's kind decides which keys it may have, wherever it comes.
      {"kind given last", Items("{\"x\": 1.5, \"rect\": [0, 0, 1, 1]}"), "1:24: unknown key \"x\" in a rect item\n"},
      {"first unknown key in sorted order", Items("{\"rect\": [0, 0, 1, 1], \"zz\": 1, \"font\": \"a\"}"),
       "1:55: unknown key \"font\" in a rect item\n"},
      {"a key no item has sorts first", Items("{\"rect\": [0, 0, 1, 1], \"font\": \"a\", \"aa\": 1}"),
       "1:59: unknown key \"aa\" in a rect item\n"},
      {"no kind", Items("{\"zz\": [[1]]}"),
       "1:23: an item must have exactly one of \"image\", \"rect\", \"text\", \"barcode\", \"passthrough\"\n"},
      {"rect too long", Items("{\"rect\": [0, 0, 1, 1, [5]]}"), "1:32: rect must be [x, y, width, height] in dots\n"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ErrorLine(c.job), c.line);
  }
}

// A rect item whose first element is nested `depth` levels deep, counting
// the job's own object as the first: the rect itself is the sixth.
std::string RectNestedTo(size_t depth) {
  const size_t inner = depth - 6;
  return "{\"pages\":[{\"items\":[{\"rect\":[" + std::string(inner, '[') + std::string(inner, ']') + ",0,1,1]}]}]}";
}

TEST(CliJobFile, NestingDeeperThan64LevelsIsRefusedWhereItStarts) {
  // The rect's inner brackets start at column 30, the n-th at 29 + n.
  const Refusal cases[] = {
      {"64 levels are read", RectNestedTo(64), "1:30: rect x must be a whole number\n"},
      {"65 levels", RectNestedTo(65), "1:88: arrays and objects nested deeper than 64 levels\n"},
      {"100000 levels", RectNestedTo(100000), "1:88: arrays and objects nested deeper than 64 levels\n"},
      {"under a key no item has",
       Items("{\"zz\": " + std::string(100000, '[') + std::string(100000, ']') + ", \"rect\": [0, 0, 1, 1]}"),
       "1:89: arrays and objects nested deeper than 64 levels\n"},
      {"on a later line",
       "{\"pages\": [{\"items\": [\n  {\"zz\": " + std::string(100000, '[') + std::string(100000, ']') + "}]}]}",
       "2:69: arrays and objects nested deeper than 64 levels\n"},
      // A page that is an array is wrong at its first bracket, however deep.
      {"pages of arrays", "{\"pages\":" + std::string(100000, '[') + std::string(100000, ']') + "}",
       "1:11: a page must be an object\n"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ErrorLine(c.job), c.line);
  }
}

}  // namespace
}  // namespace kavro::test
