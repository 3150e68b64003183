// Barcode items, lengths with units, rotation and text layout in job files,
// through the real binary: the exact stream of each (golden files in
// tests/data/items), the errors for data a symbology cannot hold, and every
// symbol read back by a barcode decoder from the printer stand-in's image of
// the label.
#include <gtest/gtest.h>

#define ZX_USE_UTF8 1  // text() as UTF-8
#include <ZXing/ReadBarcode.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <utility>

#include "image.h"
#include "support/cli_run.h"

namespace kavro::test {
namespace {

// The path ends in a slash, so a case's name and ".kpl" can be appended to it directly.
const std::string kGolden = std::string(KAVRO_SOURCE_DIR) + "/tests/data/items/";

std::string Job(const std::string& settings, const std::string& items) {
  return "{\"settings\": {" + settings + "}, \"pages\": [{\"items\": [\n" + items + "\n]}]}\n";
}

// The stream of a job file; the run must succeed without a word.
std::string Stream(const std::string& job, const std::vector<std::string>& extra = {}) {
  ScratchDir dir;
  std::vector<std::string> args{"print", dir.Write("job.json", job), "-o", dir / "out.kpl"};
  args.insert(args.end(), extra.begin(), extra.end());
  const CliResult r = RunCli(args);
  // EXPECT and not ASSERT, because gtest's fatal assertions need a function that returns void.
  // After a failed run the function still goes on to read the output file.
  EXPECT_EQ(r.status, 0) << r.err;
  // Anything on stderr fails here, so a warning counts as a failure even when the caller does not
  // pass --strict.
  EXPECT_EQ(r.err, "");
  return ReadFile(dir / "out.kpl");
}

struct Golden {
  // Serves as the golden file's name without its extension and as the failure trace. A name
  // containing "max-lines" also selects the branch of the test that expects a warning.
  const char* name;
  std::string job;
};

// One job for each kind of item and each option; the small label and the
// crop keep the graphic fields short. KAVRO_UPDATE_GOLDEN=1 rewrites them.
const Golden kGoldens[] = {
    {"code128", Job("\"size\": [50, 25], \"crop\": true",
                    R"({"barcode": "code128", "data": "KV-0042", "x": 16, "y": 16, "module": 2, "height": 50})")},
    {"code128-plain-12dpmm", Job("\"size\": [50, 25], \"crop\": true, \"dpmm\": 12",
                                 R"({"barcode": "code128", "data": "KV-0042", "x": 16, "y": 16, "module": 4, "text": false})")},
    {"code39-ratio2", Job("\"size\": [50, 25], \"crop\": true",
                          R"({"barcode": "code39", "data": "ABC-12", "x": 16, "y": 16, "ratio": 2, "height": 42})")},
    {"ean13-check-digit", Job("\"size\": [50, 25], \"crop\": true",
                              R"({"barcode": "ean13", "data": "4006381333931", "x": 24, "y": 16})")},
    {"upca-tall", Job("\"size\": [50, 50], \"crop\": true",
                      R"({"barcode": "upca", "data": "03600029145", "x": 24, "y": 16, "module": 3, "height": 200})")},
    {"postnet", Job("\"size\": [60, 25], \"crop\": true", R"({"barcode": "postnet", "data": "123456789", "x": 16, "y": 16})")},
    {"qr", Job("\"size\": [25, 25], \"crop\": true",
               R"({"barcode": "qr", "data": "https://example.com/k/1", "x": 8, "y": 8, "module": 4})")},
    {"datamatrix", Job("\"size\": [25, 25], \"crop\": true",
                       R"({"barcode": "datamatrix", "data": "KV 42", "x": 8, "y": 8, "module": 5})")},
    {"pdf417", Job("\"size\": [50, 25], \"crop\": true",
                   R"({"barcode": "pdf417", "data": "KV 417", "x": 8, "y": 8, "module": 2})")},
    {"gs1-128", Job("\"size\": [60, 25], \"crop\": true",
                    R"({"barcode": "gs1-128", "data": "[01]09501101530003", "x": 8, "y": 8, "module": 2, "height": 60})")},
    {"qr-rotated", Job("\"size\": [25, 25], \"crop\": true",
                       R"({"barcode": "qr", "data": "KV", "x": 8, "y": 8, "module": 3, "rotate": 90})")},
    {"code128-rotated", Job("\"size\": [25, 50], \"crop\": true",
                            R"({"barcode": "code128", "data": "KV9", "x": 8, "y": 8, "rotate": 270, "height": 60})")},
    {"units", Job("\"size\": [30, 20], \"crop\": true",
                  R"({"rect": ["2mm", "0.1in", "20mm", "9pt"], "fill": true},
                     {"rect": [0, 0, "30mm", "20mm"], "line": "0.5mm"},
                     {"text": "MM", "font": "Kavro Font D", "height": "4.5mm", "x": "5mm", "y": "10mm"})")},
    {"rect-rotated", Job("\"size\": [20, 20], \"crop\": true", R"({"rect": [8, 8, 100, 20], "fill": true, "rotate": 90})")},
    {"image-rotated", Job("\"size\": [20, 20], \"crop\": true",
                          R"({"image": ")" + std::string(KAVRO_SOURCE_DIR) +
                              R"(/examples/arrow.pbm", "x": 8, "y": 8, "rotate": 180})")},
    {"text-wrap-center", Job("",
                             R"({"text": "Acme Widgets Ltd 1234 Long Street Springfield", "font": "Kavro Font D",
                                 "height": 36, "x": 40, "y": 40, "width": 400, "align": "center"})")},
    {"text-right-max-lines", Job("",
                                 R"({"text": "ONE TWO\nTHREE FOUR FIVE", "font": "Kavro Font D", "height": 36,
                                     "x": 40, "y": 40, "width": 300, "align": "right", "max_lines": 2})")},
};

TEST(ItemStreams, EqualTheirGoldenFiles) {
  // Being set is what counts: an empty value, or "0", turns rewriting on as well.
  const bool update = std::getenv("KAVRO_UPDATE_GOLDEN") != nullptr;
  for (const Golden& g : kGoldens) {
    SCOPED_TRACE(g.name);
    const std::string path = kGolden + g.name + ".kpl";
    // Text cut by max_lines is warned of; the warning is not the stream's.
    const std::vector<std::string> quiet = std::string(g.name).find("max-lines") != std::string::npos
                                               ? std::vector<std::string>{}
                                               : std::vector<std::string>{"--strict"};
    std::string got;
    // The empty list marks the case that warns. Stream() cannot run it, since it demands an empty
    // stderr, so the command is run here without --strict and the warning itself is checked.
    if (quiet.empty()) {
      ScratchDir dir;
      const CliResult r = RunCli({"print", dir.Write("job.json", g.job), "-o", dir / "out.kpl"});
      ASSERT_EQ(r.status, 0) << r.err;
      // At 24 dots a character a width of 300 holds 12 characters, so the text breaks into "ONE
      // TWO", "THREE FOUR" and "FIVE". With max_lines 2 one line is left over, which is the 1 in
      // the message.
      EXPECT_NE(r.err.find("max_lines 2 leaves out the last 1"), std::string::npos) << r.err;
      got = ReadFile(dir / "out.kpl");
    } else {
      got = Stream(g.job, quiet);
    }
    // The temporary stream is closed at the end of this statement, so the comparison below already
    // reads the new bytes and an update run passes. Binary mode keeps newlines from being
    // translated on platforms that do so.
    if (update) std::ofstream(path, std::ios::binary) << got;
    EXPECT_EQ(got, ReadFile(path)) << "KAVRO_UPDATE_GOLDEN=1 rewrites " << path;
  }
}

// A length in a unit prints as its number of dots at each resolution.
TEST(ItemUnits, EqualTheirDots) {
  struct Case {
    const char* dpmm;
    const char* with_units;
    const char* in_dots;
  };
  const Case cases[] = {
      {"8", R"(["10mm", "0.5in", "12.5mm", "72pt"])", "[80, 102, 100, 203]"},
      {"12", R"(["10mm", "0.5in", "12.5mm", "72pt"])", "[120, 152, 150, 305]"},
      {"8", R"(["-1.5mm", "0.125mm", "1.999in", "1pt"])", "[-12, 1, 406, 3]"},
  };
  // The stream and the warnings (a rectangle left of the page has one),
  // without the folder's name.
  auto printed = [](const std::string& job) {
    ScratchDir dir;
    const CliResult r = RunCli({"print", dir.Write("job.json", job)});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string err = r.err;
    for (size_t at; (at = err.find(dir / "")) != std::string::npos;) err.erase(at, (dir / "").size());
    return std::pair{r.out, err};
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.with_units) + " at " + c.dpmm);
    const std::string settings = "\"size\": [60, 60], \"dpmm\": " + std::string(c.dpmm);
    EXPECT_EQ(printed(Job(settings, std::string(R"({"rect": )") + c.with_units + R"(, "fill": true})")),
              printed(Job(settings, std::string(R"({"rect": )") + c.in_dots + R"(, "fill": true})")));
  }
}

// The text fields of a stream: each "X,Y TEXT" from its ^FT and ^FV.
std::vector<std::string> TextFields(const std::string& stream) {
  std::vector<std::string> fields;
  // The search resumes one character past the last hit, so fields come out in stream order. Each
  // ^FT is expected to be followed by a comma, a ^FV and a ^FS; the positions found below are used
  // without a check for npos.
  for (size_t at = stream.find("^FT"); at != std::string::npos; at = stream.find("^FT", at + 1)) {
    // The caret is looked for from at + 3, past the field's own "^FT", so it marks the start of
    // the next command and with it the end of Y.
    const size_t comma = stream.find(',', at), caret = stream.find('^', at + 3);
    const size_t fv = stream.find("^FV", at), fs = stream.find("^FS", fv);
    // For "^FT40,66^FVA BC^FS" this gives "40,66 A BC". Commands between the position and ^FV are
    // skipped, because Y stops at the first caret and the text is taken from ^FV up to ^FS.
    fields.push_back(stream.substr(at + 3, comma - at - 3) + "," + stream.substr(comma + 1, caret - comma - 1) + " " +
                     stream.substr(fv + 3, fs - fv - 3));
  }
  return fields;
}

// Font D at height 36: 24 dots a character, lines 36 dots apart, the
// baseline 26 below the top.
TEST(ItemText, BreaksAtBlanksAndAligns) {
  struct Case {
    const char* name;
    const char* layout;
    const char* text;
    // The expected TextFields() results, one for each printed line from the top down.
    std::vector<std::string> fields;
  };
  // With y at 40 the baselines fall at 66, 102 and 138. "A BC" is 4 characters or 96 dots, so it
  // fits a width of 96 and breaks at 95. Without a width, x is the anchor: "ABCD" centred on 200
  // starts at 200 - 48 = 152, and "AB" ending at 200 starts at 200 - 48 = 152 too. The empty line
  // yields no field but still moves "B" down to 138. The doubled backslashes leave \n for the JSON
  // reader to turn into a newline.
  const Case cases[] = {
      {"a word wider than the width has its own line", R"("width": 100, "x": 40)", "A VERYLONG B",
       {"40,66 A", "40,102 VERYLONG", "40,138 B"}},
      {"runs of blanks are one break", R"("width": 1000, "x": 40)", "A   B  ", {"40,66 A B"}},
      {"two words fit exactly", R"("width": 96, "x": 40)", "A BC", {"40,66 A BC"}},
      {"one dot short", R"("width": 95, "x": 40)", "A BC", {"40,66 A", "40,102 BC"}},
      {"centred about x without a width", R"("align": "center", "x": 200)", "ABCD", {"152,66 ABCD"}},
      {"right-aligned to x without a width", R"("align": "right", "x": 200)", "AB", {"152,66 AB"}},
      {"an empty line keeps its place", R"("width": 500, "x": 40)", "A\\n\\nB", {"40,66 A", "40,138 B"}},
      {"max_lines alone cuts at newlines", R"("max_lines": 1, "x": 40)", "A B\\nC", {"40,66 A B"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string item = std::string(R"({"text": ")") + c.text +
                             R"(", "font": "Kavro Font D", "height": 36, "y": 40, )" + c.layout + "}";
    ScratchDir dir;
    // The run is made here and not through Stream(), which would reject the warning that text cut
    // by max_lines gives.
    const CliResult r = RunCli({"print", dir.Write("job.json", Job("", item)), "-o", dir / "out.kpl"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(TextFields(ReadFile(dir / "out.kpl")), c.fields);
  }
}

// A job item that must be refused. The expected line is compared whole, from the line and column
// to the closing newline, so a change of wording or position in the program must be matched here.
struct Refusal {
  const char* name;
  // A complete JSON object with its braces; the tests put it on a line of its own so that its
  // columns can be counted from 1.
  std::string item;
  std::string line;  // after "kavro: FILE:"
};

// The job's one error line without the file name; nothing may be written.
std::string ErrorLine(const std::string& job, const std::vector<std::string>& extra = {}) {
  ScratchDir dir;
  const std::string file = dir.Write("job.json", job);
  std::vector<std::string> args{"print", file, "-o", dir / "out.kpl"};
  args.insert(args.end(), extra.begin(), extra.end());
  const CliResult r = RunCli(args);
  EXPECT_EQ(r.status, 1) << r.err;
  // The directory may hold nothing but the job afterwards: neither an output file nor a leftover
  // temporary one.
  EXPECT_EQ(dir.Files(), std::vector<std::string>{"job.json"});
  const std::string prefix = "kavro: " + file + ":";
  // The whole of stderr is handed back under a marker that matches no expected line, so the
  // caller's comparison fails and shows what was printed instead.
  if (!r.err.starts_with(prefix)) return "unexpected: " + r.err;
  // Everything after the prefix is returned, so a second message on stderr would also break the
  // comparison.
  return r.err.substr(prefix.size());
}

TEST(ItemErrors, BarcodeDataTheSymbologyCannotHold) {
  // Items start at line 2, column 1; "data" values at column 53.
  auto item = [](const std::string& kind, const std::string& data) {
    // The spaces make up for the length of the kind. The text before them takes 24 columns plus
    // the kind, and 28 minus the kind's length brings the total to 52, so the data starts at
    // column 53 whatever the kind. A kind longer than 28 characters would make the unsigned
    // subtraction wrap.
    return "{\"barcode\": \"" + kind + "\", \"data\": " + std::string(28 - kind.size(), ' ') + data + "}";
  };
  // The position tells what is at fault: a bad value is reported where the value starts, a key
  // that does not belong at the key, and a missing key at the start of the item. So "ratio" on
  // Code 128 is reported at column 37, its key, while a wrong "text" in the same place is reported
  // at 45, after the key. Characters beyond ASCII are named by code point: the two bytes C3 A9
  // appear as U+00E9.
  const Refusal cases[] = {
      {"EAN-13 short", item("ean13", "\"40063813339\""), "2:53: EAN-13 takes 12 digits, or 13 with the check digit, not 11\n"},
      {"EAN-13 long", item("ean13", "\"40063813339312\""), "2:53: EAN-13 takes 12 digits, or 13 with the check digit, not 14\n"},
      {"EAN-13 wrong check digit", item("ean13", "\"4006381333932\""),
       "2:53: EAN-13 check digit is 1, not 2 (leave it out to have it computed)\n"},
      {"EAN-13 letter", item("ean13", "\"40063813339A\""), "2:53: EAN-13 takes digits only, not 'A'\n"},
      {"UPC-A wrong check digit", item("upca", "\"036000291453\""),
       "2:53: UPC-A check digit is 2, not 3 (leave it out to have it computed)\n"},
      {"UPC-A short", item("upca", "\"0360002914\""), "2:53: UPC-A takes 11 digits, or 12 with the check digit, not 10\n"},
      {"Code 39 small letters", item("code39", "\"abc\""),
       "2:53: Code 39 has no 'a' (it takes digits, capital letters, space and - . $ / + %)\n"},
      {"Code 39 asterisk", item("code39", "\"A*B\""),
       "2:53: Code 39 has no '*' (it takes digits, capital letters, space and - . $ / + %)\n"},
      {"Code 128 beyond ASCII", item("code128", "\"caf\xC3\xA9\""), "2:53: Code 128 has no U+00E9 (it takes printable ASCII)\n"},
      {"Code 128 control", item("code128", "\"A\\tB\""), "2:53: Code 128 has no U+0009 (it takes printable ASCII)\n"},
      {"POSTNET dash", item("postnet", "\"12345-6789\""), "2:53: POSTNET takes digits only, not '-'\n"},
      {"POSTNET length", item("postnet", "\"1234\""), "2:53: POSTNET takes 5, 9 or 11 digits, not 4\n"},
      {"empty", item("qr", "\"\""), "2:53: QR Code data is empty\n"},
      {"GS1-128 without AIs", item("gs1-128", "\"0109501101530003\""),
       "2:53: GS1-128: data does not start with an AI\n"},
      {"unknown kind", "{\"barcode\": \"code93\", \"data\": \"A\"}",
       "2:13: barcode must be one of code128, code39, ean13, upca, postnet, qr, datamatrix, pdf417, gs1-128, not "
       "\"code93\"\n"},
      {"no data", "{\"barcode\": \"qr\"}", "2:1: a barcode item needs \"data\"\n"},
      {"ratio on Code 128", "{\"barcode\": \"code128\", \"data\": \"A\", \"ratio\": 2}", "2:37: ratio is for code39 barcodes\n"},
      {"text a string", "{\"barcode\": \"code128\", \"data\": \"A\", \"text\": \"A\"}", "2:45: text must be true or false\n"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ErrorLine("{\"pages\": [{\"items\": [\n" + c.item + "\n]}]}"), c.line);
  }
}

TEST(ItemErrors, LayoutValuesOutOfShape) {
  const Refusal cases[] = {
      {"no face of the module", R"({"barcode": "code128", "data": "A", "module": 5})",
       "2:1: no Code 128 face has a 5-dot module at 8 dots/mm (its modules there: 2, 3)\n"},
      {"EAN-13 without its digits", R"({"barcode": "ean13", "data": "400638133393", "text": false})",
       "2:1: EAN-13 prints its digits below the bars (\"text\" must be true)\n"},
      {"POSTNET height", R"({"barcode": "postnet", "data": "12345", "height": 40})",
       "2:1: POSTNET bars have the printer's own height (leave out \"height\")\n"},
      {"unknown unit", R"({"rect": ["1cm", 0, 1, 1]})",
       "2:11: rect x must be a number of dots or a length such as \"12.5mm\", \"0.5in\" or \"9pt\"\n"},
      {"four decimals", R"({"rect": [0, "1.2345mm", 1, 1]})",
       "2:14: rect y must be a number of dots or a length such as \"12.5mm\", \"0.5in\" or \"9pt\"\n"},
      {"a unit alone", R"({"image": "a.pbm", "x": "mm"})",
       "2:25: x must be a number of dots or a length such as \"12.5mm\", \"0.5in\" or \"9pt\"\n"},
      {"dots as a fraction", R"({"image": "a.pbm", "x": 1.5})", "2:25: x must be a whole number\n"},
      {"negative width", R"({"rect": [0, 0, "-1mm", 1]})", "2:17: rect width is out of range (0 to 1000000 dots)\n"},
      {"too far", R"({"rect": [0, 0, "50000mm", 1]})", "2:17: rect width is out of range (0 to 1000000 dots)\n"},
      {"rotate 45", R"({"rect": [0, 0, 1, 1], "rotate": 45})", "2:34: rotate must be 0, 90, 180 or 270\n"},
      {"rotated text", R"({"text": "A", "font": "Kavro Font D", "height": 36, "rotate": 90})",
       "2:53: text items print upright (rotate the page with orientation)\n"},
      {"align", R"({"text": "A", "font": "Kavro Font D", "height": 36, "align": "middle"})",
       "2:62: align must be \"left\", \"center\" or \"right\"\n"},
      {"a symbol larger than any label", R"({"barcode": "qr", "module": 100, "data": ")" + std::string(2000, 'A') + "\"}",
       "2:1: QR Code of 125 x 125 modules of 100 dots is larger than any label\n"},
      {"data longer than the symbology holds", R"({"barcode": "code128", "rotate": 90, "data": ")" + std::string(61, 'A') + "\"}",
       "2:1: Code 128: input too long (60 symbol character maximum)\n"},
      {"max_lines 0", R"({"text": "A", "font": "Kavro Font D", "height": 36, "max_lines": 0})",
       "2:66: max_lines is out of range (1 to 10000)\n"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ErrorLine("{\"pages\": [{\"items\": [\n" + c.item + "\n]}]}"), c.line);
  }
  // At 24 dots/mm the faces' modules come out of order and twice over.
  for (const char* kind : {"Code 128", "Code 39"}) {
    SCOPED_TRACE(kind);
    const std::string name = std::string(kind) == "Code 128" ? "code128" : "code39";
    EXPECT_EQ(ErrorLine("{\"pages\": [{\"items\": [\n{\"barcode\": \"" + name + "\", \"data\": \"A\", \"module\": 5}\n]}]}",
                        {"--dpmm", "24"}),
              "2:1: no " + std::string(kind) + " face has a 5-dot module at 24 dots/mm (its modules there: 6, 8, 9)\n");
  }
}

// ------------------------------------------------------------------ decoding
struct Decoded {
  std::string format, text;
  // Supplies both the ordering std::set needs and the equality EXPECT_EQ uses. Format and text
  // both count, so the right text under the wrong symbology does not match.
  auto operator<=>(const Decoded&) const = default;
  // Lets gtest print a readable FORMAT:TEXT when two sets differ.
  friend std::ostream& operator<<(std::ostream& os, const Decoded& d) { return os << d.format << ":" << d.text; }
};

// What zbarimg reads in the image: TYPE:DATA a line.
std::set<Decoded> Zbar(const std::string& png) {
  std::set<Decoded> found;
  // The exit status is not looked at. If nothing is read the set stays empty, and the caller's
  // comparison with the expected symbol fails.
  const CliResult typed = CliProcess({"-q", png}, "", "/usr/bin/zbarimg").Finish("");
  std::istringstream lines(typed.out);
  for (std::string line; std::getline(lines, line);) {
    const size_t colon = line.find(':');
    if (colon != std::string::npos) found.insert({line.substr(0, colon), line.substr(colon + 1)});
  }
  return found;
}

// What zxing-cpp reads in the image (zbar has no PDF417 reader).
std::set<Decoded> Zxing(const std::string& png) {
  const std::string bytes = ReadFile(png);
  const host::GreyImage grey =
      host::DecodePng({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, png);
  // The view refers to the pixels without copying them, so grey must live until ReadBarcodes() has
  // returned.
  const ZXing::ImageView view(grey.luma.data(), grey.width, grey.height, ZXing::ImageFormat::Lum);
  ZXing::DecodeHints hints;
  hints.setTryHarder(true);
  std::set<Decoded> found;
  for (const ZXing::Result& r : ZXing::ReadBarcodes(view, hints))
    if (r.isValid()) found.insert({ZXing::ToString(r.format()), r.text()});
  return found;
}

// What dmtxread reads in the image (zbar has no Data Matrix reader, and
// zxing-cpp 1.4 misses turned ones).
std::set<Decoded> Dmtx(const std::string& png) {
  const CliResult r = CliProcess({"-n", png}, "", "/usr/bin/dmtxread").Finish("");
  std::set<Decoded> found;
  std::istringstream lines(r.out);
  // The -n option ends each message with a newline, which is what lets getline separate them. The
  // tool does not print a type, so the format name is supplied here to match the one in the test's
  // table.
  for (std::string line; std::getline(lines, line);) found.insert({"DataMatrix", line});
  return found;
}

// POSTNET read from its bars: a row through the tall bars' tops and one
// through every bar's foot; each bar a tall 1 or a short 0, five to a digit
// with the weights 7 4 2 1 0, between two tall frame bars.
std::string Postnet(const std::string& png) {
  const std::string bytes = ReadFile(png);
  const host::GreyImage g = host::DecodePng({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, png);
  // Pixels darker than half scale count as ink. The coordinates are not checked, so callers must
  // stay inside the image.
  auto dark = [&](int32_t x, int32_t y) { return g.luma[size_t(y) * size_t(g.width) + size_t(x)] < 128; };
  // The foot row: the lowest row with ink; the top: the highest.
  int32_t top = -1, foot = -1;
  // The first row with ink sets top and is not changed again, while foot moves on with each inked
  // row. This relies on the bars standing upright and on there being no other ink on the label.
  for (int32_t y = 0; y < g.height; ++y)
    for (int32_t x = 0; x < g.width; ++x)
      if (dark(x, y)) {
        if (top < 0) top = y;
        foot = y;
        break;
      }
  if (top < 0) return "no ink";
  std::string bits;
  // A bar is counted once, at its left edge: dark here and not dark in the pixel before. The same
  // column just below the top row then tells a tall bar from a short one.
  for (int32_t x = 0; x < g.width; ++x)
    if (dark(x, foot) && (x == 0 || !dark(x - 1, foot))) bits += dark(x, top + 1) ? '1' : '0';
  // A valid symbol has two tall frame bars and a multiple of five between them, 2 + 6 * 5 = 32 for
  // five digits and a check digit. Otherwise the raw bits are returned, so the failed comparison
  // shows what was seen.
  if (bits.size() < 2 || bits.front() != '1' || bits.back() != '1' || (bits.size() - 2) % 5) return "bars " + bits;
  std::string digits;
  static constexpr int kWeights[] = {7, 4, 2, 1, 0};
  // Starts after the first frame bar and stops before the last: with 32 bars i runs 1, 6, up to
  // 26, and 31 ends the loop.
  for (size_t i = 1; i + 1 < bits.size(); i += 5) {
    int v = 0;
    for (int k = 0; k < 5; ++k) v += bits[i + size_t(k)] == '1' ? kWeights[k] : 0;
    // Bars 01010 weigh 4 + 1 and give 5. Zero is the exception: it is written 11000, which weighs
    // 7 + 4 = 11.
    digits += static_cast<char>('0' + (v == 11 ? 0 : v));
  }
  return digits;
}

// One symbol and the reading expected of it. The item is a JSON fragment without braces, because
// the test adds the position and the rotation before closing it.
struct DecodeCase {
  const char* item;      // without position and rotation
  const char* format;    // as the decoder names it
  const char* text;      // as it reads it
  enum Reader { kZbar, kZxing, kDmtx } reader;
};

TEST(ItemDecode, EverySymbolReadsBackAtEachResolutionAndTurn) {
  // What a decoder reports can differ from the job's data. EAN-13 comes back with the computed
  // check digit, 1 here. zbar reports UPC-A as an EAN-13 with a 0 in front, and GS1-128 as plain
  // Code 128 with the brackets around the AIs gone.
  const DecodeCase cases[] = {
      {R"("barcode": "code128", "data": "KV-2026/ok")", "CODE-128", "KV-2026/ok", DecodeCase::kZbar},
      {R"("barcode": "code128", "data": "PLAIN 7", "text": false)", "CODE-128", "PLAIN 7", DecodeCase::kZbar},
      {R"("barcode": "code39", "data": "KAVRO-39")", "CODE-39", "KAVRO-39", DecodeCase::kZbar},
      {R"("barcode": "code39", "data": "R2 $/+%", "ratio": 2)", "CODE-39", "R2 $/+%", DecodeCase::kZbar},
      {R"("barcode": "ean13", "data": "400638133393")", "EAN-13", "4006381333931", DecodeCase::kZbar},
      {R"("barcode": "upca", "data": "036000291452")", "EAN-13", "0036000291452", DecodeCase::kZbar},
      {R"("barcode": "qr", "data": "https://example.com/kavro?x=1")", "QR-Code", "https://example.com/kavro?x=1", DecodeCase::kZbar},
      {R"("barcode": "gs1-128", "data": "[01]09501101530003[10]AB1", "height": "12mm")", "CODE-128",
       "010950110153000310AB1", DecodeCase::kZbar},
      {R"("barcode": "datamatrix", "data": "KAVRO DM 42")", "DataMatrix", "KAVRO DM 42", DecodeCase::kDmtx},
      {R"("barcode": "pdf417", "data": "KAVRO PDF417 label")", "PDF417", "KAVRO PDF417 label", DecodeCase::kZxing},
  };
  // Two resolutions, four turns and ten symbols make 80 print runs, each followed by a decoder
  // run.
  for (const char* dpmm : {"8", "12"})
    for (const int rotate : {0, 90, 180, 270})
      for (const DecodeCase& c : cases) {
        SCOPED_TRACE(std::string(c.item) + " at " + dpmm + " dots/mm, turned " + std::to_string(rotate));
        ScratchDir dir;
        std::string item = "{";
        item += c.item;
        // The position is in millimetres so that the symbol sits at the same place on the label at
        // both resolutions.
        item += R"(, "x": "10mm", "y": "15mm", "rotate": )";
        item += std::to_string(rotate);
        item += "}";
        const std::string job = Job("\"size\": [80, 80], \"dpmm\": " + std::string(dpmm), item);
        // --view writes the label's image that the decoders read, and --strict makes the run fail
        // if a symbol cannot be printed as asked without a warning.
        const CliResult r =
            RunCli({"print", dir.Write("job.json", job), "-o", dir / "out.kpl", "--view", dir / "view", "--strict"});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string png = dir / "view/label-001.png";
        // The comparison is between whole sets, so a second, false reading in the image fails the
        // case just as a missing one does.
        const std::set<Decoded> want{{c.format, c.text}};
        EXPECT_EQ(c.reader == DecodeCase::kZbar ? Zbar(png) : c.reader == DecodeCase::kZxing ? Zxing(png) : Dmtx(png),
                  want);
      }
}

// A 2-D symbol's modules are whole dots: the QR finder's top edge is 7
// modules of ink, and the ink starts past the quiet zone (QR 4 modules, Data
// Matrix 1) from the item's corner.
TEST(ItemModules, AreWholeDotsPastTheQuietZone) {
  struct Case {
    const char* kind;
    int module;
    int quiet;  // modules
    int finder;  // modules of ink along the top row from the first dark dot
  };
  // For a QR code with module 3 the ink must start at 30 + 4 * 3 = 42 down and 20 + 12 = 32 across
  // and run for 21 dots. A Data Matrix has alternating modules along its top edge, so its first
  // run of ink is a single module.
  const Case cases[] = {{"qr", 1, 4, 7}, {"qr", 3, 4, 7}, {"qr", 5, 4, 7}, {"datamatrix", 2, 1, 1}, {"datamatrix", 7, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " module " + std::to_string(c.module));
    ScratchDir dir;
    // x and y differ so that swapped axes would show up in the checks below.
    const std::string item = std::string(R"({"barcode": ")") + c.kind + R"(", "data": "KV", "x": 20, "y": 30, "module": )" +
                             std::to_string(c.module) + "}";
    const CliResult r = RunCli({"print", dir.Write("job.json", Job("\"size\": [40, 40]", item)), "-o", dir / "out.kpl",
                                "--view", dir / "view"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string bytes = ReadFile(dir / "view/label-001.png");
    const host::GreyImage g =
        host::DecodePng({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, "label");
    auto dark = [&](int32_t x, int32_t y) { return g.luma[size_t(y) * size_t(g.width) + size_t(x)] < 128; };
    int32_t top = -1, left = -1;
    // The outer condition stops the search after the first row with ink, and left is the first
    // dark dot in that row. That is the symbol's own left edge, because both kinds have a dark
    // module in the top left corner.
    for (int32_t y = 0; y < g.height && top < 0; ++y)
      for (int32_t x = 0; x < g.width; ++x)
        if (dark(x, y)) {
          top = y, left = x;
          break;
        }
    // The label is neither cropped nor turned, so pixels in the image can be compared with the
    // item's dots directly.
    EXPECT_EQ(top, 30 + c.quiet * c.module);
    EXPECT_EQ(left, 20 + c.quiet * c.module);
    int32_t run = 0;
    while (left + run < g.width && dark(left + run, top)) ++run;
    EXPECT_EQ(run, c.finder * c.module);
  }
}

// POSTNET has its own test because its bars are read by Postnet() and not by one of the decoders.
// That function scans along rows, so the symbol is printed upright and alone on the label.
TEST(ItemDecode, PostnetBarsSpellItsDigits) {
  for (const char* dpmm : {"8", "12"}) {
    SCOPED_TRACE(dpmm);
    ScratchDir dir;
    const std::string job = Job("\"size\": [80, 30], \"dpmm\": " + std::string(dpmm),
                                R"({"barcode": "postnet", "data": "12345", "x": "5mm", "y": "5mm"})");
    const CliResult r = RunCli({"print", dir.Write("job.json", job), "-o", dir / "out.kpl", "--view", dir / "view"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The five digits and the check digit that makes the sum a multiple of 10.
    EXPECT_EQ(Postnet(dir / "view/label-001.png"), "123455");
  }
}

// ------------------------------------------------------------------ bars
// A label image as the printer stand-in draws it, in grey.
host::GreyImage Label(const std::string& png) {
  const std::string bytes = ReadFile(png);
  return host::DecodePng({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, png);
}

bool Dark(const host::GreyImage& g, int32_t x, int32_t y) {
  return x >= 0 && y >= 0 && x < g.width && y < g.height && g.luma[size_t(y) * size_t(g.width) + size_t(x)] < 128;
}

// An upright symbol's bars: the first inked dot from the top (the first
// bar's top left corner), how far that bar runs down, and the widths of the
// dark runs across the row below the corner.
struct Bars {
  int32_t left = -1, top = -1, height = 0;
  std::vector<int32_t> widths;
};

Bars BarsOf(const host::GreyImage& g) {
  Bars b;
  for (int32_t y = 0; y < g.height && b.top < 0; ++y)
    for (int32_t x = 0; x < g.width; ++x)
      if (Dark(g, x, y)) {
        b.left = x, b.top = y;
        break;
      }
  if (b.top < 0) return b;
  while (Dark(g, b.left, b.top + b.height)) ++b.height;
  for (int32_t x = 0; x < g.width;) {
    int32_t run = 0;
    while (Dark(g, x + run, b.top + 1)) ++run;
    if (run) b.widths.push_back(run);
    x += run + 1;
  }
  return b;
}

// The job's label through --view: the stream, and the image read back.
struct Viewed {
  std::string stream;
  host::GreyImage label;
  std::string png;
};

Viewed View(const ScratchDir& dir, const std::string& job, const std::vector<std::string>& extra = {}) {
  std::vector<std::string> args{"print", dir.Write("job.json", job), "-o", dir / "out.kpl", "--view", dir / "view",
                                "--strict"};
  args.insert(args.end(), extra.begin(), extra.end());
  const CliResult r = RunCli(args);
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string png = dir / "view/label-001.png";
  return {ReadFile(dir / "out.kpl"), Label(png), png};
}

// An upright 1-D barcode whose height no face size has within 5% is drawn
// into the page at exactly that height and module, its bars' corner at x,
// y; one within 5% stays the printer's field.
TEST(ItemBars, HeightsNoFaceHasAreDrawnExactly) {
  struct Case {
    const char* name;
    const char* dpmm;
    const char* item;  // at x 40, y 48
    int32_t height, module;
    const char* field;  // the field command when one is sent, else nothing
    Decoded read;
  };
  const Case cases[] = {
      {"a 12 mm Code 128 at 8 dots/mm", "8", R"("barcode": "code128", "data": "KV-12MM", "height": "12mm", "text": false)",
       96, 2, nullptr, {"CODE-128", "KV-12MM"}},
      {"between the faces' 42 and 50", "8", R"("barcode": "code128", "data": "KV-46", "height": 46, "module": 3)", 46, 3,
       nullptr, {"CODE-128", "KV-46"}},
      {"within 5% of a face's 42", "8", R"("barcode": "code128", "data": "KV-40", "height": "5mm", "module": 3)", 42, 3,
       "^BY3^BCN,42,Y,N", {"CODE-128", "KV-40"}},
      {"a face's own height", "8", R"("barcode": "code39", "data": "KV39", "height": 50)", 50, 2, "^BY2,3.0,50^B3N",
       {"CODE-39", "KV39"}},
      {"a 20 mm EAN-13 at 12 dots/mm", "12", R"("barcode": "ean13", "data": "400638133393", "height": "20mm")", 240, 3,
       nullptr, {"EAN-13", "4006381333931"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const Viewed v = View(dir, Job("\"size\": [80, 60], \"dpmm\": " + std::string(c.dpmm),
                                   std::string("{") + c.item + R"(, "x": 40, "y": 48})"));
    EXPECT_EQ(v.stream.find("^B") != std::string::npos && v.stream.find("^BY") != std::string::npos, c.field != nullptr);
    if (c.field) {
      EXPECT_NE(v.stream.find(c.field), std::string::npos) << v.stream.substr(0, 200);
    }
    const Bars bars = BarsOf(v.label);
    EXPECT_EQ(bars.left, 40);
    EXPECT_EQ(bars.top, 48);
    // EAN-13's guard bars reach five modules into the digits.
    EXPECT_EQ(bars.height, c.height + (std::string(c.item).find("ean13") != std::string::npos ? 5 * c.module : 0));
    ASSERT_FALSE(bars.widths.empty());
    EXPECT_EQ(*std::min_element(bars.widths.begin(), bars.widths.end()), c.module);
    EXPECT_EQ(Zbar(v.png), std::set<Decoded>{c.read});
  }
}

// With printer faces turned off every upright 1-D kind is drawn by libzint
// as its own symbology, where the field would have been and at its module
// and height, and says nothing of fonts.
TEST(ItemBars, WithoutPrinterFacesBarcodesAreDrawnAsThemselves) {
  struct Case {
    const char* item;
    Decoded read;  // format empty: POSTNET, read by its bars
  };
  const Case cases[] = {
      {R"("barcode": "code128", "data": "KV-0042", "height": 50)", {"CODE-128", "KV-0042"}},
      {R"("barcode": "code128", "data": "PLAIN", "text": false, "module": 3)", {"CODE-128", "PLAIN"}},
      {R"("barcode": "code39", "data": "KV-39", "height": 42)", {"CODE-39", "KV-39"}},
      {R"("barcode": "code39", "data": "R2", "ratio": 2)", {"CODE-39", "R2"}},
      {R"("barcode": "ean13", "data": "400638133393")", {"EAN-13", "4006381333931"}},
      {R"("barcode": "upca", "data": "03600029145")", {"EAN-13", "0036000291452"}},
      {R"("barcode": "postnet", "data": "12345")", {"", "123455"}},
  };
  for (const char* dpmm : {"8", "12"})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.item) + " at " + dpmm);
      const std::string job =
          Job("\"size\": [80, 40], \"dpmm\": " + std::string(dpmm), std::string("{") + c.item + R"(, "x": 48, "y": 40})");
      ScratchDir with_faces, without;
      const Viewed field = View(with_faces, job);
      const Viewed drawn = View(without, job, {"--no-device-fonts"});
      EXPECT_EQ(drawn.stream.find("^BY"), std::string::npos) << "no barcode field";
      EXPECT_EQ(drawn.stream.find("^FV"), std::string::npos) << "nor text";
      const Bars a = BarsOf(field.label), b = BarsOf(drawn.label);
      EXPECT_EQ(b.left, a.left);
      EXPECT_EQ(b.top, a.top);
      if (c.read.format.empty()) {
        EXPECT_EQ(Postnet(drawn.png), c.read.text);
        continue;
      }
      EXPECT_EQ(b.height, a.height);
      EXPECT_EQ(*std::min_element(b.widths.begin(), b.widths.end()), *std::min_element(a.widths.begin(), a.widths.end()));
      EXPECT_EQ(Zbar(drawn.png), std::set<Decoded>{c.read});
    }
}

// Without a module a 1-D symbol has the smallest face's bar, upright or
// turned (GS1-128 Code 128's), so that turning it keeps its size.
TEST(ItemBars, DefaultModuleIsTheSmallestFacesBar) {
  struct Case {
    const char* dpmm;
    const char* item;
    int32_t module;
  };
  const Case cases[] = {
      {"24", R"("barcode": "code128", "data": "KV1")", 6},
      {"24", R"("barcode": "code128", "data": "KV1", "rotate": 180, "text": false)", 6},
      {"24", R"("barcode": "code39", "data": "KV1", "rotate": 180, "text": false)", 6},
      {"8", R"("barcode": "code128", "data": "KV1", "rotate": 180, "text": false)", 2},
      {"8", R"("barcode": "gs1-128", "data": "[01]09501101530003")", 2},
      {"12", R"("barcode": "gs1-128", "data": "[01]09501101530003")", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.item) + " at " + c.dpmm);
    ScratchDir dir;
    const Viewed v = View(dir, Job("\"size\": [100, 40], \"dpmm\": " + std::string(c.dpmm),
                                   std::string("{") + c.item + R"(, "x": 24, "y": 24})"));
    const Bars bars = BarsOf(v.label);
    ASSERT_FALSE(bars.widths.empty());
    EXPECT_EQ(*std::min_element(bars.widths.begin(), bars.widths.end()), c.module);
  }
}

// A turned Code 39 has the wide elements its ratio asks for, as the upright
// field has: the dark runs down a turned symbol are 1 and `ratio` modules.
TEST(ItemBars, TurnedCode39KeepsItsRatio) {
  for (const int ratio : {2, 3})
    for (const char* rotate : {"90", "180"}) {
      SCOPED_TRACE("ratio " + std::to_string(ratio) + ", turned " + rotate);
      ScratchDir dir;
      const std::string item = R"({"barcode": "code39", "data": "A1", "module": 2, "text": false, "height": 60, "x": 40, )"
                               R"("y": 40, "ratio": )" + std::to_string(ratio) + R"(, "rotate": )" + rotate + "}";
      const Viewed v = View(dir, Job("\"size\": [60, 60]", item));
      std::set<int32_t> runs;
      const bool across = std::string(rotate) == "180";
      const Bars bars = BarsOf(v.label);
      // Down a column through the bars when they lie across, else along the row.
      for (int32_t i = 0, run = 0; i < 480; ++i) {
        const bool dark = across ? Dark(v.label, i, bars.top + 5) : Dark(v.label, bars.left + 5, i);
        if (dark) ++run;
        if (!dark && run) runs.insert(std::exchange(run, 0));
      }
      EXPECT_EQ(runs, (std::set<int32_t>{2, 2 * ratio}));
      EXPECT_EQ(Zbar(v.png), (std::set<Decoded>{{"CODE-39", "A1"}}));
    }
}

}  // namespace
}  // namespace kavro::test
