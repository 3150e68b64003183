// kavro's failures through the real binary: every bad input or failed write
// gives a nonzero status, one line naming the problem, and no output file;
// a cancelled job leaves no file, and a cancelled stream ends with the
// reset label.
#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>

#include "support/cli_run.h"

namespace kavro::test {
namespace {

using namespace std::string_literals;

// Tests match these bytes with ends_with, so the closing CR LF counts too: a stream with anything
// after the reset label, or cut inside it, does not match.
constexpr char kReset[] = "^XA^MCY^LRN^XZ\r\n";

// The count of one newline together with the newline at the end rules out a second message, a
// blank line after the first and an unfinished line. Empty text fails on the prefix.
bool OneErrorLine(const std::string& err) {
  return err.starts_with("kavro: ") && err.ends_with("\n") && std::count(err.begin(), err.end(), '\n') == 1;
}

// Rows are filled by position, so the order of the fields matters, and status stands last so that
// a row can leave it out.
struct BadCase {
  const char* name;
  std::vector<std::string> args;  // "@" stands for the input file written from `file`
  std::string file;
  // Looked for anywhere in standard error, so a row can start at ": " or ".json:3:16:" and leave
  // out the scratch folder's path, which the test does not know beforehand.
  const char* message;  // a part of the error line
  // Rows that leave this out expect 1, as for a truncated image or a malformed job. Rows such as
  // an unknown option or a clash between arguments give 2.
  int status = 1;
};

TEST(CliErrors, BadInputsFailWithOneLineAndNoOutputFile) {
  const std::string page = P1(8, 2, {{1, 1}});
  const std::string job_head = "{\n  \"pages\": [\n";
  // JSON positions count from 1 and in bytes, not characters. In the ill-formed UTF-8 row the
  // string's opening quote is at column 39, A at 40 and the two bytes of the unfinished sequence
  // at 41 and 42, so the error is at 43, on the B that breaks it. Changing any text before the
  // fault in a row moves the expected column.
  const BadCase cases[] = {
      {"no command", {}, "", "kavro: no command given", 2},
      {"unknown command", {"frobnicate"}, "", "unknown command 'frobnicate'", 2},
      {"unknown option", {"print", "--bogus", "@"}, page, "print: unknown option --bogus", 2},
      {"option without value", {"print", "@", "--dpmm"}, page, "option --dpmm needs a value", 2},
      {"flag with value", {"print", "--crop=yes", "@"}, page, "option --crop takes no value", 2},
      {"output twice", {"print", "@", "-o", "out.kpl"}, page, "kavro: print: option -o given more than once\n", 2},
      {"output by both names", {"print", "@", "--output", "out.kpl"}, page, "print: option --output given more than once", 2},
      {"value option twice", {"print", "--dpmm", "8", "--dpmm", "12", "@"}, page, "print: option --dpmm given more than once", 2},
      {"fonts option twice", {"fonts", "--dpi", "203", "--dpi=300"}, "", "fonts: option --dpi given more than once", 2},
      {"pack option twice", {"pack", "--name", "A", "--name", "B", "@", "out.kpl"}, "data", "pack: option --name given more than once", 2},
      {"no input", {"print"}, "", "print: no input", 2},
      {"resolution", {"print", "--dpmm", "7", "@"}, page, "--dpmm: 7 is not one of 6, 8, 12, 24", 2},
      {"resolution not a number", {"print", "--dpmm", "8x", "@"}, page, "--dpmm: '8x' is not a whole number", 2},
      {"size form", {"print", "--size", "100", "@"}, page, "--size: '100' is not WIDTHxLENGTH", 2},
      {"size hundredths", {"print", "--size", "10.25x20", "@"}, page, "--size:", 2},
      {"size zero", {"print", "--size", "0x20", "@"}, page, "--size: a label dimension must be", 2},
      {"size too large", {"print", "--size", "3276.8x10", "@"}, page, "--size: a label dimension must be", 2},
      {"page too large", {"print", "--dpmm", "24", "--size", "3000x3000", "@"}, page, "larger than the engine makes"},
      {"copies zero", {"print", "--copies", "0", "@"}, page, "--copies: 0 is out of range", 2},
      {"format", {"print", "--format", "zip", "@"}, page, "--format: 'zip' is not one of hex, rle, binary, lh5", 2},
      {"prefix too long", {"print", "--prefix", std::string(81, 'a'), "@"}, page, "--prefix: the prefix is 81 bytes", 2},
      {"halftone", {"print", "--halftone", "18", "@"}, page, "--halftone: 18 is out of range", 2},
      {"form too long", {"print", "--form", std::string(32, 'F'), "@"}, page, "--form: a form name has 1 to 31", 2},
      {"stdin twice", {"print", "-", "-"}, "", "standard input (-) can be read only once", 2},
      {"missing file", {"print", "/nonexistent/page.pbm"}, "", "/nonexistent/page.pbm: cannot open"},
      {"not an image", {"print", "@"}, "hello", ": not a PBM or PNG image, a PDF or a JSON job file"},
      {"truncated PBM", {"print", "@"}, "P4\n16 16\n\x01\x02", ": PBM data truncated"},
      {"PBM without pixels", {"print", "@"}, "P1\n0 5\n", ": PBM image has no pixels"},
      {"huge PBM", {"print", "@"}, "P4\n100000 100000\n", ": image too large (more than 268435456 pixels)"},
      {"broken PNG", {"print", "@"}, "\x89PNG\r\n\x1a\n\0\0\0\rIHDR", ": not a readable PNG image"},
      {"huge PNG", {"print", "@"}, "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\x80\0\0\0\x80\0\x08\0\0\0\0\x5e\x8d\x2a\x73"s,
       ": "},
      {"job with images", {"print", "@", "@"}, "{\"pages\": []}", "a job file must be the only input", 2},
      {"JSON syntax", {"print", "@"}, job_head + "    {\"items\": [}\n  ]\n}", ".json:3:16: syntax error"},
      {"JSON unknown key", {"print", "@"}, job_head + "    {\"itemz\": []}\n  ]\n}", ".json:3:6: unknown key \"itemz\" in a page"},
      {"JSON duplicate key", {"print", "@"}, "{\"pages\": [], \"pages\": []}", ".json:1:15: duplicate key \"pages\""},
      {"JSON top level", {"print", "@"}, "{\"settings\": {}}", ".json:1:1: the job must have either \"pages\" or \"documents\""},
      {"JSON both forms", {"print", "@"}, "{\"pages\": [], \"documents\": []}", "either \"pages\" or \"documents\""},
      {"JSON setting range", {"print", "@"}, "{\"settings\": {\"dpmm\": 7}, \"pages\": []}", ".json:1:23: dpmm: 7 is not one of"},
      {"JSON setting type", {"print", "@"}, "{\"settings\": {\"crop\": 1}, \"pages\": []}", ".json:1:23: crop must be true or false"},
      {"JSON unknown setting", {"print", "@"}, "{\"settings\": {\"colour\": 1}, \"pages\": []}", ".json:1:15: unknown key \"colour\" in settings"},
      {"JSON size tenths", {"print", "@"}, "{\"settings\": {\"size\": [50.25, 20]}, \"pages\": []}", ".json:1:24: sizes are in whole tenths"},
      {"JSON prefix", {"print", "@"}, "{\"settings\": {\"prefix\": \"" + std::string(81, 'p') + "\"}, \"pages\": []}", ".json:1:25: prefix: the prefix is 81 bytes"},
      {"JSON item kind", {"print", "@"}, "{\"pages\": [{\"items\": [{\"x\": 1}]}]}", ".json:1:23: an item must have exactly one of"},
      {"JSON two kinds", {"print", "@"}, "{\"pages\": [{\"items\": [{\"rect\": [0,0,1,1], \"image\": \"a.pbm\"}]}]}", ".json:1:23: an item must have exactly one of"},
      {"JSON rect shape", {"print", "@"}, "{\"pages\": [{\"items\": [{\"rect\": [0, 0, 1]}]}]}", ".json:1:32: rect must be [x, y, width, height]"},
      {"JSON rect negative", {"print", "@"}, "{\"pages\": [{\"items\": [{\"rect\": [0, 0, -1, 1]}]}]}", ".json:1:39: rect width is out of range"},
      {"JSON coordinate type", {"print", "@"}, "{\"pages\": [{\"items\": [{\"image\": \"a.pbm\", \"x\": 1.5}]}]}", ".json:1:47: x must be a whole number"},
      {"JSON missing image", {"print", "@"}, "{\"pages\": [{\"items\": [{\"image\": \"missing.pbm\"}]}]}", ".json:1:33: "},
      {"JSON passthrough wide char", {"print", "@"}, "{\"pages\": [{\"items\": [{\"passthrough\": \"\\u0100\"}]}]}", ".json:1:39: passthrough characters must be below 256"},
      // Strings are well-formed UTF-8 once parsed: the parser refuses any that are not.
      {"JSON ill-formed UTF-8", {"print", "@"}, "{\"pages\": [{\"items\": [{\"passthrough\": \"A\xE2\x82" "B\"}]}]}", ".json:1:43: syntax error while parsing value - invalid string: ill-formed UTF-8"},
      {"JSON lone surrogate", {"print", "@"}, "{\"pages\": [{\"items\": [{\"passthrough\": \"A\\ud800B\"}]}]}", ".json:1:47: syntax error while parsing value - invalid string: surrogate"},
      {"JSON text without font", {"print", "@"}, "{\"pages\": [{\"items\": [{\"text\": \"A\", \"height\": 20}]}]}", ".json:1:23: a text item needs \"font\""},
      {"JSON text height", {"print", "@"}, "{\"pages\": [{\"items\": [{\"text\": \"A\", \"font\": \"F\", \"height\": 0}]}]}", ".json:1:60: height is out of range"},
      {"JSON cancel page", {"print", "@"}, "{\"documents\": [{\"pages\": [{}], \"cancel_at\": {\"page\": 2}}]}", ".json:1:54: cancel_at page is out of range"},
      {"JSON doc-name with documents", {"print", "--doc-name", "x", "@"}, "{\"documents\": [{\"pages\": []}]}", "--doc-name: the job file names its documents itself", 2},
      {"fonts resolution", {"fonts", "--dpmm", "5"}, "", "--dpmm: 5 is not one of", 2},
      {"fonts operand", {"fonts", "extra"}, "", "fonts: unexpected argument 'extra'", 2},
      {"pack operands", {"pack", "@"}, "data", "pack: expected INPUT and OUTPUT", 2},
      {"pack name", {"pack", "--name", "a b", "@", "out.kpl"}, "data", "--name: a member name is printable ASCII", 2},
      {"pack does not shrink", {"pack", "@", "out.kpl"}, "abcdefgh", ": the data does not shrink when packed"},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case keeps one case's files out of the next one's listing, which is
    // compared exactly.
    ScratchDir dir;
    // Job files are told by their opening brace; the test for empty text comes first because
    // several rows have no input. The name job.json is what the ".json:line:column" messages
    // match.
    const bool json = !c.file.empty() && (c.file[0] == '{');
    // Written even when the row has no "@" or no text, so the folder holds exactly one file before
    // each run and the check at the end can be the same for all rows.
    const std::string input = dir.Write(json ? "job.json" : "input", c.file);
    std::vector<std::string> args;
    // Only an argument that is exactly "@" is replaced; one that merely contains it passes
    // unchanged.
    for (const auto& a : c.args) args.push_back(a == "@" ? input : a);
    // Every print goes to a file in the scratch folder, which must stay as it was.
    if (!c.args.empty() && c.args[0] == "print") args.insert(args.begin() + 1, {"-o", dir / "out.kpl"});
    // Runs after the -o above was put in, which already has its full path and so is left alone.
    // The two "output" rows rely on that added option: their own -o or --output is the second one,
    // and the message names the spelling that came second. For pack this places the output operand
    // in the scratch folder.
    for (auto& a : args)
      if (a == "out.kpl") a = dir / "out.kpl";
    const CliResult r = RunCli(args);
    // The error text is printed on a mismatch, since the status alone does not tell which check
    // refused the input.
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_TRUE(OneErrorLine(r.err)) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // Even a usage error keeps standard output empty, so a caller that pipes it to a printer sends
    // nothing.
    EXPECT_EQ(r.out, "");
    // An exact listing catches a leftover temporary file as well as a finished out.kpl, and shows
    // that the input is still there.
    EXPECT_EQ(dir.Files(), std::vector<std::string>{json ? "job.json" : "input"});
  }
}

// A file larger than its bound is refused before it is read (here a sparse
// one, which would otherwise be read as 256 MB of zeros).
TEST(CliErrors, AFileLargerThanItsBoundIsRefused) {
  ScratchDir dir;
  const std::string big = dir.Write("big.pbm", "");
  // One byte past the bound: 256 << 20 is 268435456, the number in the message, so this is the
  // smallest size that must be refused. truncate extends the empty file without writing data;
  // off_t keeps the shift in a file-size type.
  ASSERT_EQ(truncate(big.c_str(), (off_t{256} << 20) + 1), 0);
  const CliResult r = RunCli({"print", "-o", dir / "out.kpl", big});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(OneErrorLine(r.err)) << r.err;
  EXPECT_NE(r.err.find("big.pbm: file too large (more than 268435456 bytes)"), std::string::npos) << r.err;
  // The refused input itself stays, and no output appears beside it.
  EXPECT_EQ(dir.Files(), std::vector<std::string>{"big.pbm"});
}

// Prints page images a.pbm, b.pbm (both `good`) and `bad_name` (holding
// `bad`), and a job file of a.pbm and `bad_name`, each to a file and to
// standard output: each fails (status 1) with one line holding `message`
// (with the job file's line for the job file) and leaves no file; what
// standard output got goes to `check_stdout`.
void ExpectBadThirdInputFails(const std::string& good, const std::string& bad_name, const std::string& bad,
                              const char* message, const std::function<void(const CliResult&)>& check_stdout) {
  ScratchDir dir;
  const std::string a = dir.Write("a.pbm", good), b = dir.Write("b.pbm", good), third = dir.Write(bad_name, bad);
  // The whole job is on one line, which is why its errors are expected at "job.json:1:". It names
  // its images without a folder; they lie beside it in the scratch folder.
  const std::string job = dir.Write("job.json", "{\"pages\": [{\"items\": [{\"image\": \"a.pbm\"}]}, "
                                                "{\"items\": [{\"image\": \"" + bad_name + "\"}]}]}");
  // Vectors compare in order, so bad_name has to sort between b.pbm and job.json, as c.pbm and
  // c.img do. A name outside that range would need another list.
  const std::vector<std::string> files{"a.pbm", "b.pbm", bad_name, "job.json"};
  // The same bad file is reached as the third operand and as the second page of a job, so in both
  // forms a good page comes before it.
  for (const auto& inputs : {std::vector<std::string>{a, b, third}, std::vector<std::string>{job}}) {
    SCOPED_TRACE(inputs.size() == 1 ? "job file" : "page images");
    // The two runs differ only in -o, so a difference between them comes from where the output
    // goes.
    std::vector<std::string> to_file{"print", "-o", dir / "out.kpl"}, to_stdout{"print"};
    to_file.insert(to_file.end(), inputs.begin(), inputs.end());
    to_stdout.insert(to_stdout.end(), inputs.begin(), inputs.end());
    const CliResult r = RunCli(to_file);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(OneErrorLine(r.err)) << r.err;
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    // Applies to the job form only: with three operands the first half is already true. The job's
    // position is needed there because the user wrote the job, not the list of images.
    EXPECT_TRUE(inputs.size() > 1 || r.err.find("job.json:1:") != std::string::npos) << r.err;
    // Checked before the second run, so what is listed here was left by the run with -o.
    EXPECT_EQ(dir.Files(), files);
    const CliResult s = RunCli(to_stdout);
    EXPECT_EQ(s.status, 1);
    // Left to the caller because the two uses expect opposite things: nothing at all when the
    // header is bad, earlier labels and a reset when only the pixels are.
    check_stdout(s);
  }
}

TEST(CliErrors, ALaterBrokenInputFailsBeforeAnythingIsWritten) {
  // Every input's header is checked before the output is opened: a bad third
  // page leaves no file and sends nothing to standard output.
  const std::string good = P1(8, 2, {{1, 1}});
  struct Case {
    const char* name;
    std::string bytes;  // of the third input
    const char* message;
  };
  // The PNG and PDF rows keep the name c.pbm but expect a PNG or PDF message, so the kind of an
  // input has to be told from its bytes and not from its extension.
  const Case cases[] = {
      {"truncated P4", "P4\n16 16\n\x01\x02", "c.pbm: PBM data truncated"},
      {"bad PBM header", "P1\nx 2\n", "c.pbm: bad PBM header: expected width"},
      {"broken PNG", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR", "c.pbm: not a readable PNG image"},
      {"not an image", "hello", "c.pbm: not a PBM or PNG image"},
      {"broken PDF", "%PDF-1.4\n", "c.pbm: not a readable PDF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectBadThirdInputFails(good, "c.pbm", c.bytes, c.message, [](const CliResult& s) { EXPECT_EQ(s.out, ""); });
  }
}

// A PNG chunk with its length and CRC.
std::string PngChunk(const std::string& type, const std::string& data) {
  // PNG stores numbers with the high byte first: a length of 8 becomes 00 00 00 08.
  auto be32 = [](uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
  uint32_t crc = 0xFFFFFFFF;
  // The CRC covers the type and the data but not the length. The loop variable is unsigned because
  // a char of 0x80 or above may be negative, and would then spread ones over the upper 24 bits of
  // crc.
  for (unsigned char ch : type + data) {
    crc ^= ch;
    // One round per bit, lowest first, which is why the polynomial is the bit-reversed form of
    // CRC-32. The register starts as all ones and is inverted at the end, as PNG requires.
    for (int k = 0; k < 8; ++k) crc = crc & 1 ? 0xEDB88320 ^ (crc >> 1) : crc >> 1;
  }
  // The length counts the data alone. An empty IEND chunk is therefore 12 bytes: a zero length,
  // the four letters and the CRC AE 42 60 82.
  return be32(static_cast<uint32_t>(data.size())) + type + data + be32(~crc);
}

TEST(CliErrors, PixelsBadPastASoundHeaderFailTheJobAsTheirPageIsDrawn) {
  // Sound headers, bad pixel data: found only when the page is decoded,
  // after earlier pages went out. The job still fails with the file's line,
  // leaves no file, and a stream ends with the reset label.
  const std::string good = P1(8, 2, {{1, 1}});
  // Thirteen bytes: width 8, height 2, bit depth 8, then greyscale and the zero compression,
  // filter and interlace methods. The s suffix is needed because a plain literal would end at its
  // first zero byte.
  const std::string png_ihdr = PngChunk("IHDR", "\0\0\0\x08\0\0\0\x02\x08\0\0\0\0"s);
  struct Case {
    const char* name;
    std::string bytes;  // of the third input
    const char* message;
  };
  // Each image declares 8 x 2 = 16 pixels. The first has only ten of them, the second a 2 as the
  // third pixel of its last row. The PNG's chunks carry correct CRCs from PngChunk, so what fails
  // is the compressed data inside IDAT and not the chunk around it.
  const Case cases[] = {
      {"P1 ends early", "P1\n8 2\n0 1 0 1 0 0 0 0\n1 1", "c.img: PBM data truncated"},
      {"P1 bad pixel", "P1\n8 2\n0 1 0 1 0 0 0 0\n1 1 2 0 0 0 0 0\n", "c.img: bad pixel in P1 data"},
      {"PNG pixel data corrupt", "\x89PNG\r\n\x1a\n"s + png_ihdr + PngChunk("IDAT", "\x78\x01garbage") + PngChunk("IEND", ""),
       "c.img: bad PNG data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The opposite of the header cases: output has begun by the time the fault is found and cannot
    // be taken back, so the stream must be closed in a way that resets the printer.
    ExpectBadThirdInputFails(good, "c.img", c.bytes, c.message, [](const CliResult& s) {
      EXPECT_NE(s.out.find("^XZ"), std::string::npos) << "the pages before went out";
      EXPECT_TRUE(s.out.ends_with(kReset));
    });
  }
}

TEST(CliErrors, HelpAndVersionSucceed) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, {"--version"}, {"print", "--help"}, {"fonts", "--help"}, {"pack", "--help"}}) {
    SCOPED_TRACE(args.front() + (args.size() > 1 ? " " + args[1] : ""));
    const CliResult r = RunCli(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(r.out.empty());
    // Help that was asked for goes to standard output and leaves standard error empty, unlike
    // usage errors.
    EXPECT_EQ(r.err, "");
  }
  // "kavro help COMMAND" is the command's own help; an unknown one is a usage error.
  for (const std::string command : {"print", "view", "fonts", "pack", "server"}) {
    SCOPED_TRACE("help " + command);
    // Comparing the two outputs with each other keeps the help wording out of the test; it can
    // change freely as long as both ways print the same text.
    const CliResult help = RunCli({"help", command}), own = RunCli({command, "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, own.out);
  }
  const CliResult unknown = RunCli({"help", "nope"});
  // The same status and single line as for an unknown command given directly.
  EXPECT_EQ(unknown.status, 2);
  EXPECT_TRUE(OneErrorLine(unknown.err)) << unknown.err;
}

std::string Corpus(const std::string& name) { return std::string(KAVRO_CORPUS_DIR) + "/" + name; }

// A job of many pages in the slowest form, long enough to be cancelled.
std::string LongJob(const ScratchDir& dir, int pages) {
  // The noise page does not shrink when packed, and the hex form keeps the output large, so the
  // run time grows with the number of pages. All pages name one corpus file, so the job itself
  // stays small.
  std::string job = "{\"settings\": {\"format\": \"hex\"}, \"pages\": [";
  for (int i = 0; i < pages; ++i)
    job += std::string(i ? "," : "") + "{\"items\": [{\"image\": \"" + Corpus("noise-4x6-203.pbm") + "\"}]}";
  // Returns the path of the job. The file belongs to the scratch folder, so dir has to outlive the
  // process that reads it.
  return dir.Write("long.json", job + "]}");
}

TEST(CliErrors, FailedWritesAreReported) {
  ScratchDir dir;
  const std::string page = Corpus("shipping-4x6-203.pbm");
  {
    SCOPED_TRACE("-o /dev/full");
    // Linux's /dev/full accepts an open but fails writes with "No space left on device", which
    // tests the write path without filling a disk.
    const CliResult r = RunCli({"print", page, "-o", "/dev/full"});
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(OneErrorLine(r.err)) << r.err;
    EXPECT_NE(r.err.find("/dev/full: write failed: No space left on device"), std::string::npos) << r.err;
  }
  {
    SCOPED_TRACE("stdout on /dev/full");
    // The second argument sends the process's standard output to that path, so the same failure is
    // met without -o and reported under the name stdout.
    const CliResult r = CliProcess({"print", page}, "/dev/full").Finish();
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("stdout: write failed"), std::string::npos) << r.err;
  }
  {
    SCOPED_TRACE("closed pipe");
    // Two hundred pages are far more than a pipe buffers, so the process cannot finish its output
    // before the reading end is gone.
    CliProcess p({"print", LongJob(dir, 200)});
    p.DropStdout();
    const CliResult r = p.Finish();
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(OneErrorLine(r.err)) << r.err;
    // This line can appear only if the process outlives SIGPIPE, whose default action would end it
    // without a message, and gets the failed write back as an error.
    EXPECT_NE(r.err.find("stdout: write failed: Broken pipe"), std::string::npos) << r.err;
  }
}

// Waits until a file in the folder, or a given file, has bytes in it.
template <typename F>
bool WaitFor(F ready) {
  // Up to 2000 sleeps of 5 ms, so about ten seconds before giving up. The condition is tried
  // before each sleep, and a true one returns at once.
  for (int i = 0; i < 2000; ++i) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The callers assert on the result, so a process that never starts writing fails the test there
  // and no signal is sent.
  return false;
}

TEST(CliErrors, SigtermCancelsAJobToAFileAndLeavesNoFile) {
  ScratchDir dir;
  // Long enough that the job should still be running when the signal arrives; a short one could
  // finish first and leave a complete file.
  const std::string job = LongJob(dir, 2000);
  CliProcess p({"print", job, "-o", dir / "out.kpl"});
  ASSERT_TRUE(WaitFor([&] {
    // While the job runs, its output is in a file beside the target whose name starts with
    // ".out.kpl.". Waiting for bytes in it makes the signal arrive after writing has begun, when
    // there is something to remove.
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      if (e.path().filename().string().starts_with(".out.kpl.") && e.file_size() > 0) return true;
    return false;
  }));
  p.Signal(SIGTERM);
  const CliResult r = p.Finish();
  // The shell's convention for a process ended by a signal: 128 + 15 = 143. It sets a cancelled
  // job apart from a failed one, which gives 1.
  EXPECT_EQ(r.status, 128 + SIGTERM);
  EXPECT_TRUE(OneErrorLine(r.err)) << r.err;
  EXPECT_NE(r.err.find("cancelled by SIGTERM"), std::string::npos) << r.err;
  // Neither the partial file nor out.kpl may remain, only the job.
  EXPECT_EQ(dir.Files(), std::vector<std::string>{"long.json"});
}

TEST(CliErrors, SigtermCancelsAStreamThatEndsWithTheResetLabel) {
  ScratchDir dir;
  const std::string job = LongJob(dir, 2000), stream = dir / "stream.kpl";
  CliProcess p({"print", job}, stream);
  // exists comes first because file_size throws when the file is not there yet, as it may be just
  // after the start.
  ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(stream) && std::filesystem::file_size(stream) > 0; }));
  p.Signal(SIGTERM);
  const CliResult r = p.Finish();
  EXPECT_EQ(r.status, 128 + SIGTERM);
  EXPECT_NE(r.err.find("stdout: cancelled by SIGTERM"), std::string::npos) << r.err;
  const std::string bytes = ReadFile(stream);
  // Bytes already sent cannot be withdrawn, so a cancelled stream is kept but must finish with the
  // reset label, also when the signal came in the middle of a label.
  EXPECT_TRUE(bytes.ends_with(kReset));
  // The bound is 400,000,000 bytes, 200,000 for each of the 2000 pages. It guards against a signal
  // that was noticed only after everything had been written, where the reset label alone would
  // prove nothing.
  EXPECT_LT(bytes.size(), size_t{2000} * 200000) << "the job ran to its end";
}

TEST(CliErrors, JobFileCancelLeavesNoFile) {
  ScratchDir dir;
  // Page 2 is valid here because the document has two pages; with one page the same cancel_at is
  // refused as out of range, as the bad input table checks.
  dir.Write("job.json", "{\"documents\": [{\"pages\": [{}, {}], \"cancel_at\": {\"page\": 2, \"check\": 0}}]}");
  const CliResult r = RunCli({"print", dir / "job.json", "-o", dir / "out.kpl"});
  // A cancel asked for by the job file ends with the ordinary failure status 1, not with 128 plus
  // a signal number.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("1 document(s) cancelled as the job file asks"), std::string::npos) << r.err;
  EXPECT_EQ(dir.Files(), std::vector<std::string>{"job.json"});
  // To a stream the cancelled document still ends with the reset label.
  EXPECT_TRUE(RunCli({"print", dir / "job.json"}).out.ends_with(kReset));
}

}  // namespace
}  // namespace kavro::test
