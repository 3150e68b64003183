// Variables in job files through the real binary: values from --set, from
// the rows of a CSV file and from counters reach the labels exactly, a long
// series comes back from the printer stand-in label by label, and every
// malformed CSV row or unknown name is one error line at FILE:LINE:COL.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "printer/kpl.h"
#include "printer/png.h"
#include "support/cli_run.h"
#include "support/printer_view.h"

namespace kavro::test {
namespace {

// A job whose only page hands "<{{a}}|{{b}}>" to the stream unchanged, so the
// values arrive as bytes the test can find.
const char kMarkerJob[] = R"({"pages": [{"items": [{"passthrough": "<{{a}}|{{b}}>"}]}]})";

// The labels go to a file through -o, so stream holds that file's bytes, while result keeps the
// exit status and the error text of the same run.
struct Printed {
  CliResult result;
  std::string stream;
};

// Writes the job, and the rows if csv is not null, runs the binary and reads back what it wrote. A
// null csv leaves --data off the command line, which is not the same as an empty CSV text. The
// file names are fixed, so a second call in the same folder reuses them; a test that calls this
// repeatedly must check one result before the next run.
Printed Print(const ScratchDir& dir, const std::string& job, const std::string* csv,
              std::vector<std::string> extra = {}) {
  std::vector<std::string> args{"print", dir.Write("job.json", job), "-o", dir / "out.kpl"};
  if (csv) args.insert(args.end(), {"--data", dir.Write("rows.csv", *csv)});
  args.insert(args.end(), extra.begin(), extra.end());
  Printed run{RunCli(args), ""};
  // Read after the process has ended and whatever its status, so callers assert on the status
  // before they look at the stream.
  run.stream = ReadFile(dir / "out.kpl");
  return run;
}

// The markers of a stream, in order.
std::vector<std::string> Markers(const std::string& stream) {
  std::vector<std::string> out;
  // The search runs from one '<' to the next '>', so "<1|2>^XZ<3|4>" gives "1|2" and "3|4". Values
  // used with this helper must hold neither bracket, as a '>' inside one would cut the marker
  // short. Without a closing '>' the rest of the stream becomes the last marker, and at turns into
  // npos, which ends the loop.
  for (size_t at = 0; (at = stream.find('<', at)) != std::string::npos;) {
    const size_t end = stream.find('>', at);
    out.push_back(stream.substr(at + 1, end - at - 1));
    at = end;
  }
  return out;
}

TEST(CliSeries, CsvFieldsArriveExactly) {
  struct Case {
    const char* name;
    std::string csv;
    std::vector<std::string> markers;
  };
  // The job prints one "a|b" marker per row, so the expected strings show both where a field ends
  // and which column it came from. With the header "z,b,a" the row "0,2,1" must give "1|2": fields
  // are matched by name, not by position. A row of just a comma is two empty fields and leaves the
  // bare "|".
  const Case cases[] = {
      {"plain, last line unended", "a,b\n1,2\n3,4", {"1|2", "3|4"}},
      {"CRLF lines", "a,b\r\n1,2\r\n3,4\r\n", {"1|2", "3|4"}},
      {"quoted commas and doubled quotes", "a,b\n\"x, y\",\"say \"\"hi\"\"\"\n", {"x, y|say \"hi\""}},
      {"line breaks inside quotes are kept", "a,b\n\"one\ntwo\",\"three\r\nfour\"\r\n", {"one\ntwo|three\r\nfour"}},
      {"empty fields", "a,b\n,\n\"\",x\n", {"|", "|x"}},
      {"columns in any order, extra ones unused", "z,b,a\n0,2,1\n", {"1|2"}},
      {"byte order mark", "\xEF\xBB\xBF" "a,b\n1,2\n", {"1|2"}},
      // A passthrough sends each character as one byte: UTF-8 é is 0xE9.
      {"UTF-8", "a,b\nJos\xC3\xA9,M\xC3\xA1laga\n", {"Jos\xE9|M\xE1laga"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const Printed run = Print(dir, kMarkerJob, &c.csv);
    ASSERT_EQ(run.result.status, 0) << run.result.err;
    // Comparing whole vectors also checks the number and order of the labels, so a line end after
    // the last row that counted as one more row would fail here.
    EXPECT_EQ(Markers(run.stream), c.markers);
  }
}

TEST(CliSeries, SetAndCountersFillTheJob) {
  ScratchDir dir;
  // --set alone makes one label; a value is not expanded again.
  Printed run = Print(dir, kMarkerJob, nullptr, {"--set", "a={{b}}", "--set", "b=x=y"});
  ASSERT_EQ(run.result.status, 0) << run.result.err;
  // The name ends at the first equals sign, so "b=x=y" sets b to "x=y". The braces in a's value
  // come out as plain text although b is set.
  EXPECT_EQ(Markers(run.stream), (std::vector<std::string>{"{{b}}|x=y"}));

  // Counters keep their letters and width, count by their step per row, and
  // may be named after the pages that use them; blanks inside the braces
  // are not part of the name.
  const std::string job =
      R"({"pages": [{"items": [{"passthrough": "<{{ serial }}|{{down}}{{b}}>"}]}],
          "counters": {"serial": {"start": "07A004508", "step": 1}, "down": {"start": "K-010x", "step": -4}}})";
  // Three rows make the counters take three values, and the semicolon in b marks where the second
  // counter's text ends. That counter changes the 010 in "K-010x" to 006 and 002, keeping the
  // zeros and the final x; a fourth row would take it to -2, which is below what it can show.
  const std::string csv = "b\n;\n;\n;\n";
  run = Print(dir, job, &csv);
  ASSERT_EQ(run.result.status, 0) << run.result.err;
  EXPECT_EQ(Markers(run.stream),
            (std::vector<std::string>{"07A004508|K-010x;", "07A004509|K-006x;", "07A004510|K-002x;"}));

  // In the "documents" form each document takes its pages for every row in
  // turn; its name may hold variables too.
  run = Print(dir, R"({"documents": [
      {"name": "first {{b}}", "pages": [{"items": [{"passthrough": "<1|{{serial}}>"}]}]},
      {"pages": [{"items": [{"passthrough": "<2|{{serial}}>"}]}, {"items": [{"passthrough": "<3|{{serial}}>"}]}]}],
      "counters": {"serial": {"start": "0", "step": 1}}})",
              &csv);
  ASSERT_EQ(run.result.status, 0) << run.result.err;
  // The serial follows the row, not the page: "2|0" and "3|0" are two pages of one row and share a
  // number. The second document begins again at 0 instead of going on from the first one's 2.
  EXPECT_EQ(Markers(run.stream), (std::vector<std::string>{"1|0", "1|1", "1|2", "2|0", "3|0", "2|1", "3|1", "2|2",
                                                           "3|2"}));

  // The last run of digits counts, up to its width.
  const std::string two = "b\n;\n;\n";
  // In "7B98" the digits that count are "98"; the 7 before the letter stays as it is. Two rows
  // reach 99, and a third would need 100, which does not fit the width of two.
  run = Print(dir,
              R"({"counters": {"n": {"start": "7B98", "step": 1}},
                  "pages": [{"items": [{"passthrough": "<{{n}}|>"}]}]})",
              &two);
  ASSERT_EQ(run.result.status, 0) << run.result.err;
  EXPECT_EQ(Markers(run.stream), (std::vector<std::string>{"7B98|", "7B99|"}));
}

// A series prints the very stream of the job with its rows' values written
// out page by page: variables change only the strings.
TEST(CliSeries, SameStreamAsTheValuesWrittenOut) {
  // The arguments are pasted between the quotes of JSON strings without escaping, so a caller must
  // pass text already escaped for JSON. That is why the written-out job gives the second name with
  // backslashes, where the CSV doubles its quotes. The serial goes into a barcode and a text in a
  // system font, so the comparison covers both ways of drawing it.
  auto page = [](const std::string& name, const std::string& serial) {
    return R"({"items": [{"rect": [4, 4, 300, 150], "line": 2},
        {"text": ")" + name + R"(", "font": "Kavro Font D", "height": 36, "x": 16, "y": 12},
        {"text": ")" + serial + R"(", "font": "KV 128B 10mil", "height": 60, "x": 16, "y": 60},
        {"text": "S/N )" + serial + R"(", "font": "DejaVu Sans", "height": 20, "x": 16, "y": 130}]})";
  };
  // With comments on, the stream also carries the driver's comment fields, so the comparison takes
  // those in as well.
  const std::string settings = R"("settings": {"size": [40, 20], "comments": true})";
  const ScratchDir series, written;
  const std::string csv = "name\nAda\n\"B, \"\"C\"\"\"\nD\n";
  // Starting at 0098 makes the third row carry into a new digit: 0098, 0099, 0100, still four
  // wide.
  const Printed a = Print(series,
                          "{" + settings + R"(, "counters": {"serial": {"start": "KV-0098", "step": 1}}, "pages": [)" +
                              page("{{name}}", "{{serial}}") + "]}",
                          &csv);
  const Printed b = Print(written,
                          "{" + settings + R"(, "pages": [)" + page("Ada", "KV-0098") + "," +
                              page(R"(B, \"C\")", "KV-0099") + "," + page("D", "KV-0100") + "]}",
                          nullptr);
  ASSERT_EQ(a.result.status, 0) << a.result.err;
  ASSERT_EQ(b.result.status, 0) << b.result.err;
  // Two empty streams would be equal too, so the comparison below means something only once this
  // holds.
  EXPECT_FALSE(a.stream.empty());
  EXPECT_EQ(a.stream, b.stream);
}

// One refused run. The missing CSV is kept apart from an empty one: nullopt passes no --data from
// here, while "" writes an empty file and expects its own message.
struct Refusal {
  const char* name;
  std::string job;
  std::optional<std::string> csv;  // --data's text
  std::vector<std::string> extra;  // more arguments
  std::string line;                // the error line, FILE standing for the scratch folder
  // Mistakes in the job or its rows end with 1; the cases about the command line set 2.
  int status = 1;
};

TEST(CliSeries, MistakesAreOneLineAtTheirPlace) {
  const std::string job = kMarkerJob;
  const Refusal cases[] = {
      {"unclosed quote", job, "a,b\n1,\"2\n3,4\n", {}, "rows.csv:2:3: a quoted field is not closed"},
      {"quote inside a field", job, "a,b\n1,x\"y\"\n", {},
       "rows.csv:2:4: a quote in a field that does not begin with one (quote the field, doubling it)"},
      {"text after a closing quote", job, "a,b\n\"1\"x,2\n", {},
       "rows.csv:2:4: a quoted field must end at a comma or the end of the line"},
      {"too few fields, counted after a quoted line break", job, "a,b\n\"1\n1\",2\n3\n", {},
       "rows.csv:4:1: the row has 1 field, the header 2"},
      {"too many fields", job, "a,b\n1,2,3\n", {}, "rows.csv:2:1: the row has 3 fields, the header 2"},
      {"a blank line is a row", job, "a,b\n1,2\n\n3,4\n", {}, "rows.csv:3:1: the row has 1 field, the header 2"},
      {"bare carriage return", job, "a,b\n1,2\r3\n", {}, "rows.csv:2:4: a carriage return not followed by a line feed"},
      {"bad UTF-8", job, "a,b\n1,\xC3(\n", {}, "rows.csv:2:3: not valid UTF-8"},
      {"duplicate column", job, "a,a\n1,2\n", {}, "rows.csv:1:1: the header names column \"a\" twice"},
      {"unnamed column", job, "a,,b\n1,2,3\n", {},
       "rows.csv:1:1: column 2 of the header needs a name without braces or blanks at its ends"},
      {"empty file", job, "", {}, "rows.csv: empty: a CSV file needs a header row naming its columns"},
      {"header only", job, "a,b\n", {}, "rows.csv: no rows below the header: the series would have no labels"},
      {"missing file", job, std::nullopt, {"--data", "FILE/none.csv"},
       "none.csv: cannot read: No such file or directory"},
      // Names: the place of the "{{" itself, escapes before it counted as written.
      {"unknown variable", R"({"pages": [{"items": [{"passthrough": "\u00e9\"<{{c}}>"}]}]})", "a,b\n1,2\n", {},
       "job.json:1:49: unknown variable \"c\" (not in --set, a column of FILE/rows.csv or the job's \"counters\") "
       "(the row at FILE/rows.csv:2)"},
      {"unknown without data", job, std::nullopt, {"--set", "a=1"},
       "job.json:1:47: unknown variable \"b\" (not in --set, --data's columns or the job's \"counters\")"},
      {"unclosed braces", R"({"pages": [{"items": [{"text": "{{a", "font": "X", "height": 9}]}]})", std::nullopt, {},
       "job.json:1:33: \"{{\" without its \"}}\""},
      {"a bad value names its row", R"({"pages": [{"items": [{"passthrough": "{{a}}"}]}]})",
       "a\nok\n\"\xE2\x82\xAC\"\n", {},
       "job.json:1:39: passthrough characters must be below 256 (each is sent as one byte) "
       "(the row at FILE/rows.csv:3)"},
      // Counters.
      {"counter without digits", R"({"counters": {"s": {"start": "AB"}}, "pages": []})", std::nullopt, {},
       "job.json:1:30: a counter's start needs digits to count (\"07A004508\")"},
      {"counter step", R"({"counters": {"s": {"start": "1", "step": 1.5}}, "pages": []})", std::nullopt, {},
       "job.json:1:43: a counter's step must be a whole number from -1000000000 to 1000000000"},
      {"counter key", R"({"counters": {"s": {"start": "1", "by": 1}}, "pages": []})", std::nullopt, {},
       "job.json:1:35: unknown key \"by\" in a counter"},
      {"counter needs start", R"({"pages": [], "counters": {"s": {"step": 2}}})", std::nullopt, {},
       "job.json:1:33: a counter needs \"start\""},
      {"counters not an object", R"({"pages": [], "counters": [1]})", std::nullopt, {},
       "job.json:1:27: counters must be an object"},
      {"counter runs out of digits", R"({"counters": {"s": {"start": "X8", "step": 1}}, "pages": []})",
       "a\n1\n2\n3\n", {},
       "job.json:1:30: counter \"s\" runs out of its 1 digit at label 3 (the row at FILE/rows.csv:4)"},
      {"counter below zero", R"({"counters": {"s": {"start": "1", "step": -1}}, "pages": []})", "a\n1\n2\n3\n", {},
       "job.json:1:30: counter \"s\" runs out of its 1 digit at label 3 (the row at FILE/rows.csv:4)"},
      {"counter is a column too", R"({"counters": {"a": {"start": "1"}}, "pages": []})", "a\n1\n", {},
       "job.json:1:30: counter \"a\" is also a column of FILE/rows.csv"},
      // The command line.
      {"set twice", job, std::nullopt, {"--set", "a=1", "--set", "a=2"}, "--set: \"a\" is set twice", 2},
      {"set and a column", job, "a,b\n1,2\n", {"--set", "a=1"}, "--set: \"a\" is also a column of FILE/rows.csv", 2},
      {"set without a value", job, std::nullopt, {"--set", "a"}, "--set: 'a' is not NAME=VALUE", 2},
      {"set a name with braces", job, std::nullopt, {"--set", "{a}=1"},
       "--set: '{a}' is not a variable name (not empty, no braces, no blanks at its ends)", 2},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string folder = dir.path().string();
    std::vector<std::string> args{"print", dir.Write("job.json", c.job), "-o", dir / "out.kpl"};
    if (c.csv) args.insert(args.end(), {"--data", dir.Write("rows.csv", *c.csv)});
    // Taken by value because the placeholder is replaced by the real folder, which is known only
    // once the scratch folder exists.
    for (std::string a : c.extra) {
      if (const size_t at = a.find("FILE"); at != std::string::npos) a.replace(at, 4, folder);
      args.push_back(a);
    }
    const CliResult r = RunCli(args);
    EXPECT_EQ(r.status, c.status);
    std::string err = r.err;
    // The scratch path differs from run to run, so it is cut from the message. A message can name
    // two files, the job and the row, hence the loop; it ends because each pass removes one
    // occurrence. The placeholder goes from the expected text in the same way, leaving
    // "rows.csv:2" on both sides.
    for (size_t at; (at = err.find(folder + "/")) != std::string::npos;) err.replace(at, folder.size() + 1, "");
    std::string want = "kavro: " + c.line + "\n";
    for (size_t at; (at = want.find("FILE/")) != std::string::npos;) want.replace(at, 5, "");
    // Exact equality also proves that there is a single line, with no second error or warning
    // after it.
    EXPECT_EQ(err, want);
    // A refused job must leave no output file, even when the mistake is in a later row and the
    // earlier rows could have been printed.
    EXPECT_FALSE(std::filesystem::exists(dir / "out.kpl"));
  }
}

// A warning about an item is said once for all the rows that give it, and
// once more for each row that gives another.
TEST(CliSeries, EachWarningOnce) {
  ScratchDir dir;
  const std::string job = R"({"settings": {"size": [20, 20]}, "pages": [{"items": [
      {"text": "{{a}}", "font": "Kavro Font D", "height": 36, "x": 150, "y": 0}]}]})";
  // Two X's end at dot 198 and three at 222, so the rows give two different messages. The fourth
  // row repeats the first one's after another came between, which checks that a repeat is dropped
  // even when it is not adjacent.
  const std::string csv = "a\nXX\nXX\nXXX\nXX\n";
  const Printed run = Print(dir, job, &csv);
  ASSERT_EQ(run.result.status, 0) << run.result.err;
  // The slash binds tighter than the plus, so the path is joined first. Column 7 is the item's
  // brace after six blanks in the raw string; changing that indentation changes the expected
  // place.
  const std::string line = "kavro: warning: " + dir / "job.json" + ":2:7: the text box from 150,0 to ";
  EXPECT_EQ(run.result.err, line + "198,36 extends beyond the 160 x 160 dot page\n" + line +
                                "222,36 extends beyond the 160 x 160 dot page\n");
}

TEST(CliSeries, RowsFromStandardInput) {
  ScratchDir dir;
  const std::string job = dir.Write("job.json", kMarkerJob);
  // The second argument of RunCli is what the process reads on standard input; a mistake in such
  // rows is reported under the name "stdin".
  CliResult r = RunCli({"print", job, "--data", "-", "-o", dir / "out.kpl"}, "a,b\r\n1,2\r\n3,4\r\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Markers(ReadFile(dir / "out.kpl")), (std::vector<std::string>{"1|2", "3|4"}));
  r = RunCli({"print", job, "--data", "-", "-o", dir / "none.kpl"}, "a,b\n1\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kavro: stdin:2:1: the row has 1 field, the header 2\n");
  // The job and the rows cannot both come from standard input.
  r = RunCli({"print", "-", "--data", "-", "-o", dir / "none.kpl"}, kMarkerJob);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "kavro: print: standard input (-) can be read only once\n");
  // Covers both refused runs above, as they were given the same output name.
  EXPECT_FALSE(std::filesystem::exists(dir / "none.kpl"));
}

TEST(CliSeries, VariablesNeedAJobFile) {
  ScratchDir dir;
  const std::string pbm = dir.Write("page.pbm", P1(8, 8, {{1, 1}}));
  // A page image has no variables to fill, so --set is refused as a usage error instead of being
  // ignored.
  const CliResult r = RunCli({"print", pbm, "--set", "a=1", "-o", dir / "out.kpl"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "kavro: --set: fills the variables of a job file; the inputs are page images\n");
}

// A thousand rows. In the printer's faces, the stand-in shows each label
// with its own row's text and serial. In a system font, drawn into the page,
// --delta sends the labels as differences that come out as the same labels,
// in a fraction of the bytes.
constexpr int kRows = 1000;

// The name holds a comma and must be quoted. Multiplying by 7919 scatters the cities, 0, 919, 838
// and so on, so that neighbouring rows differ in more than their last digit; over a thousand rows
// no city repeats. The test of the printer's faces works out the same strings again, so both must
// change together.
std::string ThousandRows() {
  std::string csv = "name,city\r\n";
  for (int i = 0; i < kRows; ++i)
    csv += "\"Name " + std::to_string(i) + ", Jr\",City" + std::to_string(i * 7919 % 1000) + "\r\n";
  return csv;
}

// The font decides what the series exercises: a printer face sends the texts as fields, a system
// font draws them into the page. The frame and the filled bar are the same on every label, which
// gives --delta something to leave out. The serial runs from 00995 to 05990 over the thousand
// rows, within its five digits.
std::string SeriesJob(const std::string& font) {
  return R"({"settings": {"size": [50, 25]},
    "counters": {"serial": {"start": "SN-00995", "step": 5}},
    "pages": [{"items": [
      {"rect": [4, 4, 392, 192], "line": 3},
      {"rect": [10, 150, 200, 20], "fill": true},
      {"text": "{{name}}", "font": ")" + font + R"(", "height": 18, "x": 16, "y": 12},
      {"text": "{{city}} {{serial}}", "font": ")" + font + R"(", "height": 18, "x": 16, "y": 60}]}]})";
}

printer::Interpretation PrintSeries(const ScratchDir& dir, const std::string& font, bool delta, size_t* bytes) {
  std::vector<std::string> args{"print", dir.Write("job.json", SeriesJob(font)), "--data",
                                dir.Write("rows.csv", ThousandRows()), "-o", dir / "out.kpl"};
  if (delta) args.push_back("--delta");
  const CliResult r = RunCli(args);
  // EXPECT and not ASSERT, because a gtest ASSERT returns without a value and cannot be used in a
  // function that returns one. After a failure the code goes on, so the caller's check of the
  // label count is what stops the test.
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string stream = ReadFile(dir / "out.kpl");
  *bytes = stream.size();
  printer::ViewOptions view;
  view.size = std::pair{500, 250};
  return printer::InterpretAll(Bytes(stream), view);
}

TEST(CliSeries, ThousandRowsInThePrintersFaces) {
  ScratchDir dir;
  size_t bytes = 0;
  const printer::Interpretation in = PrintSeries(dir, "Kavro Font D", false, &bytes);
  // Must stop the test on failure, as the loop indexes the labels by row.
  ASSERT_EQ(in.labels.size(), size_t{kRows});
  EXPECT_TRUE(in.warnings.empty());
  for (int i = 0; i < kRows; ++i) {
    SCOPED_TRACE(i);
    const printer::Label& label = in.labels[size_t(i)];
    // The two texts are the records; the frame and the bar add none. The indexing below relies on
    // this count.
    ASSERT_EQ(label.records.size(), 2u);
    EXPECT_EQ(label.records[0].data, "Name " + std::to_string(i) + ", Jr");
    std::string serial = std::to_string(995 + 5 * i);
    // Pads to the counter's width of five: 995 becomes "00995", 1000 becomes "01000". The largest
    // value, 5990, has four digits, so the subtraction cannot wrap.
    serial.insert(0, 5 - serial.size(), '0');
    EXPECT_EQ(label.records[1].data, "City" + std::to_string(i * 7919 % 1000) + " SN-" + serial);
    EXPECT_TRUE(label.records[0].drawn && label.records[1].drawn);
    EXPECT_TRUE(label.warnings.empty());
  }
}

TEST(CliSeries, ThousandRowsAsDifferences) {
  ScratchDir dir;
  size_t whole_bytes = 0, delta_bytes = 0;
  const printer::Interpretation whole = PrintSeries(dir, "DejaVu Sans", false, &whole_bytes);
  const printer::Interpretation delta = PrintSeries(dir, "DejaVu Sans", true, &delta_bytes);
  ASSERT_EQ(whole.labels.size(), size_t{kRows});
  ASSERT_EQ(delta.labels.size(), size_t{kRows});
  for (int i = 0; i < kRows; ++i) {
    SCOPED_TRACE(i);
    // The run without --delta is the reference. A wrong difference can carry on into the labels
    // after it, so the first row reported is the one to look at.
    EXPECT_EQ(FirstDifference(delta.labels[size_t(i)].image, whole.labels[size_t(i)].image), "");
    if (i > 0) {
      // If neighbouring labels were alike, a stream that repeated one label would pass the
      // comparison above and the saving in bytes would prove nothing.
      EXPECT_NE(whole.labels[size_t(i)].image.bits, whole.labels[size_t(i) - 1].image.bits);
    }
  }
  // The differences must take less than half the bytes of the whole labels.
  EXPECT_LT(delta_bytes * 2, whole_bytes) << "with --delta " << delta_bytes << " bytes, without " << whole_bytes;
}

// Differences with printer fields: an unchanging line and Code 128 and a
// changing pair in the printer's faces, over a ruled picture, a hundred rows.
// With --delta every label must still print as it does without: the printer
// draws its fields itself, so a label that carries them (and the one after
// it) goes out whole instead of as a difference.
constexpr int kFieldRows = 100;

std::string FieldSeriesJob() {
  return R"({"settings": {"size": [80, 50]},
    "counters": {"serial": {"start": "KV-00100", "step": 1}},
    "pages": [{"items": [
      {"rect": [4, 4, 632, 392], "line": 3},
      {"text": "STATIC", "font": "Kavro Font D", "height": 36, "x": 16, "y": 16},
      {"barcode": "code128", "data": "STATIC-128", "x": 16, "y": 70, "module": 2, "height": 50},
      {"text": "{{serial}}", "font": "Kavro Font D", "height": 36, "x": 16, "y": 180},
      {"barcode": "code128", "data": "{{serial}}", "x": 16, "y": 240, "module": 2, "height": 50}]}]})";
}

std::string FieldSeriesRows() {
  std::string csv = "row\n";
  for (int i = 0; i < kFieldRows; ++i) csv += std::to_string(i) + "\n";
  return csv;
}

// The labels of a job printed without and with --delta, as the stand-in
// draws them; every label the same in both.
std::array<printer::Interpretation, 2> WithAndWithoutDelta(const ScratchDir& dir, std::vector<std::string> args,
                                                           size_t labels) {
  args.insert(args.begin(), "print");
  args.insert(args.end(), {"-o", dir / "out.kpl"});
  printer::ViewOptions view;
  view.size = std::pair{800, 500};
  std::array<printer::Interpretation, 2> runs;
  for (int delta = 0; delta < 2; ++delta) {
    if (delta) args.push_back("--delta");
    const CliResult r = RunCli(args);
    EXPECT_EQ(r.status, 0) << r.err;
    runs[delta] = printer::InterpretAll(Bytes(ReadFile(dir / "out.kpl")), view);
    EXPECT_EQ(runs[delta].labels.size(), labels);
    EXPECT_TRUE(runs[delta].warnings.empty());
  }
  for (size_t i = 0; i < std::min(runs[0].labels.size(), runs[1].labels.size()); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(FirstDifference(runs[1].labels[i].image, runs[0].labels[i].image), "");
  }
  return runs;
}

TEST(CliSeries, DifferencesWithPrinterFieldsPrintEveryLabelRight) {
  ScratchDir dir;
  const std::string job = dir.Write("job.json", FieldSeriesJob()), rows = dir.Write("rows.csv", FieldSeriesRows());
  const auto runs = WithAndWithoutDelta(dir, {job, "--data", rows}, kFieldRows);
  ASSERT_EQ(runs[1].labels.size(), size_t{kFieldRows});
  // The fields of a later label scan as its own row's.
  for (const int i : {1, kFieldRows - 1}) {
    SCOPED_TRACE(i);
    const std::string png = dir / ("label-" + std::to_string(i) + ".png");
    printer::WritePng(runs[1].labels[size_t(i)].image, png);
    const CliResult scan = CliProcess({"-q", png}, "", "/usr/bin/zbarimg").Finish("");
    std::string serial = std::to_string(100 + i);
    serial.insert(0, 5 - serial.size(), '0');
    EXPECT_NE(scan.out.find("CODE-128:STATIC-128\n"), std::string::npos) << scan.out;
    EXPECT_NE(scan.out.find("CODE-128:KV-" + serial + "\n"), std::string::npos) << scan.out;
  }
}

// Labels with and without printer fields in turn: the ones without go out
// as differences wherever the label before them was kept, and all print as
// they do without --delta.
TEST(CliSeries, DifferencesResumeAfterLabelsWithPrinterFields) {
  ScratchDir dir;
  const std::string box = R"({"rect": [4, 4, 632, 392], "line": 3})";
  auto page = [&](int k, bool fields) {
    std::string items = box + R"(, {"rect": [)" + std::to_string(20 + 10 * k) + R"(, 300, 40, 40], "fill": true})";
    if (fields)
      items += R"(, {"text": "STATIC", "font": "Kavro Font D", "height": 36, "x": 16, "y": 16},
                  {"barcode": "code128", "data": "P)" + std::to_string(k) + R"(", "x": 16, "y": 70, "height": 50})";
    return R"({"items": [)" + items + "]}";
  };
  // Fields on labels 3, 6 and 7 of ten.
  std::string pages;
  for (int k = 0; k < 10; ++k) {
    if (k) pages += ",";
    pages += page(k, k == 2 || k == 5 || k == 6);
  }
  const std::string job = dir.Write("job.json", R"({"settings": {"size": [80, 50]}, "pages": [)" + pages + "]}");
  WithAndWithoutDelta(dir, {job}, 10);
  // The differences: labels 2, 5, 9 and 10 follow a kept label without fields.
  const std::string stream = ReadFile(dir / "out.kpl");
  size_t differences = 0;
  for (size_t at = stream.find("^XA\r\n"); at != std::string::npos; at = stream.find("^XA\r\n", at + 1)) ++differences;
  EXPECT_EQ(differences, 4u) << stream.substr(0, 400);
}

}  // namespace
}  // namespace kavro::test
