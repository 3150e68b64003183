// kavro's command line through the real binary: every way of spelling an
// option gives the same job, mistakes in the command line are one usage line
// naming what is wrong, a job file's settings do what their options do, and
// each command's help is made from its options.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <sstream>

#include "support/cli_run.h"

namespace kavro::test {
namespace {

using Args = std::vector<std::string>;

// A page with a few dots, written into `dir` as page.pbm.
std::string Page(const ScratchDir& dir) { return dir.Write("page.pbm", P1(40, 24, {{3, 4}, {17, 20}, {39, 0}})); }

// The stream of a print that must succeed.
std::string Stream(const Args& args, const std::string& input = "") {
  const CliResult r = RunCli(args, input);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  return r.out;
}

TEST(CliOptions, EverySpellingOfAnOptionGivesTheSameStream) {
  ScratchDir dir;
  const std::string page = Page(dir);
  struct Case {
    const char* name;
    Args args, same_as;
  };
  const Case cases[] = {
      {"value after =", {"--dpmm=12", page}, {"--dpmm", "12", page}},
      {"options after the operands", {page, "--crop", "--copies", "2"}, {"--crop", "--copies", "2", page}},
      {"empty value after =", {"--prefix=", page}, {"--prefix", "", page}},
      {"a value that looks like an option", {"--prefix", "--crop", page}, {"--prefix=--crop", page}},
      {"a value that looks like an operand end", {"--doc-name", "--", page}, {"--doc-name=--", page}},
      {"a flag given twice", {"--crop", page, "--crop"}, {"--crop", page}},
      {"the end of options before an operand", {"--crop", "--", page}, {"--crop", page}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Args a{"print"}, b{"print"};
    a.insert(a.end(), c.args.begin(), c.args.end());
    b.insert(b.end(), c.same_as.begin(), c.same_as.end());
    const std::string stream = Stream(b);
    EXPECT_FALSE(stream.empty());
    EXPECT_EQ(Stream(a), stream);
  }
  // The prefix really is empty, not the next argument taken as its value.
  EXPECT_EQ(Stream({"print", "--prefix=", page}), Stream({"print", page}));
}

TEST(CliOptions, OutputFileBySpelling) {
  ScratchDir dir;
  const std::string page = Page(dir);
  const std::string expected = Stream({"print", page});
  for (const Args& out : {Args{"-o", dir / "out.kpl"}, Args{"-o" + dir / "out.kpl"}, Args{"--output", dir / "out.kpl"},
                          Args{"--output=" + dir / "out.kpl"}}) {
    SCOPED_TRACE(out.front());
    Args args{"print", page};
    args.insert(args.end(), out.begin(), out.end());
    EXPECT_EQ(Stream(args), "");
    EXPECT_EQ(ReadFile(dir / "out.kpl"), expected);
    std::filesystem::remove(dir / "out.kpl");
  }
  // "-o -" is standard output, and "-" standard input.
  EXPECT_EQ(Stream({"print", "-", "-o", "-"}, ReadFile(page)), expected);
}

TEST(CliOptions, OperandsThatBeginWithADashFollowTheEndOfOptions) {
  ScratchDir dir;
  const std::string expected = Stream({"print", Page(dir)});
  std::filesystem::copy_file(dir / "page.pbm", dir / "-o");
  std::filesystem::copy_file(dir / "page.pbm", dir / "--crop");
  const std::string out = dir / "out.kpl", err = dir / "err";
  const std::string command = "cd '" + dir.path().string() + "' && '" KAVRO_CLI_PATH "' print -- -o --crop >'" +
                              out + "' 2>'" + err + "'";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << ReadFile(err);
  // Two pages of one document: the first label as alone, then the second.
  const std::string stream = ReadFile(out);
  EXPECT_TRUE(stream.starts_with(expected.substr(0, expected.find("^XZ") + 3))) << stream;
  EXPECT_GT(stream.size(), expected.size());
}

struct UsageCase {
  const char* name;
  Args args;            // "@" is a page image
  std::string message;  // the whole error line
};

TEST(CliOptions, CommandLineMistakesAreOneUsageLine) {
  ScratchDir dir;
  const std::string page = Page(dir);
  const UsageCase cases[] = {
      {"flag with an empty value", {"print", "--crop=", "@"}, "kavro: print: option --crop takes no value\n"},
      {"flag with true", {"print", "--stats=true", "@"}, "kavro: print: option --stats takes no value\n"},
      {"unknown with a value", {"print", "--bogus=3", "@"}, "kavro: print: unknown option --bogus (try 'kavro print --help')\n"},
      {"unknown short", {"print", "-x", "@"}, "kavro: print: unknown option -x (try 'kavro print --help')\n"},
      {"unknown before the command", {"--bogus"}, "kavro: unknown option --bogus (try 'kavro --help')\n"},
      {"value missing at the end", {"print", "@", "-o"}, "kavro: print: option -o needs a value\n"},
      {"empty output name", {"print", "@", "--output="}, "kavro: --output: an output file name must not be empty\n"},
      {"empty document name", {"print", "--doc-name=", "@"}, "kavro: --doc-name: a document name must not be empty\n"},
      {"second spelling repeats", {"print", "-oA", "@", "--output=B"}, "kavro: print: option --output given more than once\n"},
      {"repeat by =", {"print", "--format", "hex", "--format=rle", "@"}, "kavro: print: option --format given more than once\n"},
      {"a print option to fonts", {"fonts", "--crop"}, "kavro: fonts: unknown option --crop (try 'kavro fonts --help')\n"},
      {"an option after the end of options", {"fonts", "--", "--json"}, "kavro: fonts: unexpected argument '--json'\n"},
      {"dpi out of range", {"fonts", "--dpi", "0"}, "kavro: --dpi: 0 is out of range (1 to 9999)\n"},
      {"pack member name", {"pack", "--name=", "@", "out"}, "kavro: --name: a member name has 1 to 230 characters\n"},
      {"halftone below range", {"print", "--halftone", "-1", "@"}, "kavro: --halftone: -1 is out of range (0 to 17)\n"},
  };
  for (const UsageCase& c : cases) {
    SCOPED_TRACE(c.name);
    Args args = c.args;
    for (auto& a : args)
      if (a == "@") a = page;
    const CliResult r = RunCli(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(dir.Files(), Args{"page.pbm"});
}

// The options column of the README-style table that print makes.
Args MarkdownOptions() {
  const CliResult r = RunCli({"print", "--help-markdown"});
  EXPECT_EQ(r.status, 0);
  Args names;
  std::istringstream lines(r.out);
  for (std::string l; std::getline(lines, l);)
    if (l.starts_with("| `")) {
      std::string name = l.substr(3, l.find('`', 3) - 3);
      size_t escape;
      while ((escape = name.find("\\|")) != std::string::npos) name.erase(escape, 1);
      names.push_back(name);
    }
  return names;
}

TEST(CliOptions, HelpOfEachCommandListsItsOptionsWithin80Columns) {
  for (const char* command : {"print", "fonts", "pack"}) {
    SCOPED_TRACE(command);
    const CliResult by_short = RunCli({command, "-h"}), by_long = RunCli({command, "--help"});
    EXPECT_EQ(by_short.status, 0);
    EXPECT_EQ(by_short.err, "");
    EXPECT_EQ(by_short.out, by_long.out);
    EXPECT_TRUE(by_short.out.starts_with(std::string("usage: kavro ") + command)) << by_short.out;
    std::istringstream lines(by_short.out);
    for (std::string l; std::getline(lines, l);) EXPECT_LE(l.size(), 80u) << l;
  }
  // Every option of the README's table is in print's help, as it is spelt there.
  const std::string help = RunCli({"print", "--help"}).out;
  const Args names = MarkdownOptions();
  EXPECT_GE(names.size(), 15u);
  for (const std::string& name : names) EXPECT_NE(help.find("  " + name), std::string::npos) << name;
  // The program's own options.
  const CliResult top = RunCli({"-h"});
  EXPECT_EQ(top.status, 0);
  EXPECT_NE(top.out.find("--version"), std::string::npos);
  EXPECT_TRUE(RunCli({"--version"}).out.starts_with("kavro "));
}

TEST(CliOptions, EachJobFileSettingDoesWhatItsOptionDoes) {
  ScratchDir dir;
  Page(dir);
  // An image, a PNG the halftone applies to, and text in a printer face.
  const std::string items = R"([{"image": "page.pbm", "x": 2, "y": 3},
    {"image": ")" + std::string(KAVRO_SOURCE_DIR) + R"(/examples/logo.png", "x": 60, "y": 0},
    {"text": "KV 7", "font": "Kavro Font D", "height": 36, "x": 8, "y": 40}])";
  auto job = [&](const std::string& settings) {
    return dir.Write("job.json", "{\"settings\": {" + settings + "}, \"pages\": [{\"items\": " + items +
                                     "}, {\"items\": " + items + "}]}");
  };
  struct Case {
    const char* setting;
    Args option;
    bool visible = true;  // the stream differs from the one without it
  };
  const Case cases[] = {
      {R"("dpmm": 12)", {"--dpmm", "12"}},
      {R"("size": [60, 30.5])", {"--size", "60x30.5"}},
      {R"("landscape": true)", {"--landscape"}},
      {R"("copies": 4)", {"--copies", "4"}},
      {R"("format": "lh5")", {"--format", "lh5"}},
      {R"("crop": true)", {"--crop"}},
      {R"("delta": true)", {"--delta"}},
      {R"("comments": true)", {"--comments"}},
      {R"("prefix": "~JA")", {"--prefix", "~JA"}},
      {R"("device_fonts": false)", {"--no-device-fonts"}},
      {R"("halftone": 15)", {"--halftone", "15"}},
      // The driver then reads the size from the public fields, which hold the same.
      {R"("form": "Label Stock")", {"--form", "Label Stock"}, false},
  };
  // The stream and the warnings, which name the job file's lines.
  auto print = [](const Args& args) {
    const CliResult r = RunCli(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out + r.err;
  };
  const std::string plain = print({"print", job("")});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    Args by_option{"print", job("")};
    by_option.insert(by_option.end(), c.option.begin(), c.option.end());
    const std::string expected = print(by_option);
    EXPECT_TRUE(print({"print", job(c.setting)}) == expected);
    EXPECT_EQ(expected != plain, c.visible);
  }
}

}  // namespace
}  // namespace kavro::test
