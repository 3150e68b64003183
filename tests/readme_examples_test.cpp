// Every command of README.md's tour of kavro (its `$ ` lines and the example
// column of the option table), read from the README itself, runs as written
// in a directory laid out like the repository root and succeeds; where the
// README shows what a command prints, it prints that.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "support/cli_run.h"

namespace kavro {
namespace {

namespace fs = std::filesystem;

struct Example {
  int line = 0;                    // in README.md, from 1
  std::string command;             // as a shell runs it
  std::vector<std::string> shown;  // the output printed under a `$ ` line
};

std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// The cells of a table row, split at the bars that are not escaped as `\|`;
// the escapes become plain bars.
std::vector<std::string> Cells(const std::string& row) {
  std::vector<std::string> cells;
  std::string cell;
  for (size_t i = 1; i < row.size(); ++i) {
    if (row[i] == '\\' && i + 1 < row.size() && row[i + 1] == '|') {
      cell += '|';
      ++i;
    } else if (row[i] == '|') {
      cells.push_back(cell);
      cell.clear();
    } else {
      cell += row[i];
    }
  }
  return cells;
}

std::string Trim(const std::string& s) {
  const size_t b = s.find_first_not_of(' '), e = s.find_last_not_of(' ');
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// The examples of the tour section, in the order a reader meets them; a table
// row whose example is not one code span gives an empty command, to fail,
// and a row with an empty example cell has none.
std::vector<Example> TourExamples(const std::vector<std::string>& lines) {
  std::vector<Example> out;
  bool in_tour = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    if (l.rfind("## ", 0) == 0) in_tour = l.rfind("## A tour", 0) == 0;
    if (!in_tour) continue;
    if (l.rfind("    $ ", 0) == 0) {
      Example e{int(i + 1), l.substr(6), {}};
      for (size_t k = i + 1; k < lines.size() && lines[k].rfind("    ", 0) == 0 && lines[k].rfind("    $ ", 0) != 0; ++k)
        e.shown.push_back(lines[k].substr(4));
      out.push_back(e);
    } else if (l.rfind("| `", 0) == 0) {
      const std::vector<std::string> cells = Cells(l);
      const std::string example = cells.size() > 1 ? Trim(cells[1]) : "";
      if (cells.size() > 1 && example.empty()) continue;  // an option with nothing to run here (--to)
      const bool span = example.size() > 2 && example.front() == '`' && example.back() == '`' &&
                        example.find('`', 1) == example.size() - 1;
      out.push_back({int(i + 1), span ? example.substr(1, example.size() - 2) : "", {}});
    }
  }
  return out;
}

// The lines of a command's output, without the stream's carriage returns and
// with the time of a --stats line left out (it differs from run to run).
std::vector<std::string> Comparable(const std::string& text) {
  static const std::regex elapsed("elapsed [0-9.]+ s");
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string l = text.substr(at, end - at);
    if (!l.empty() && l.back() == '\r') l.pop_back();
    lines.push_back(std::regex_replace(l, elapsed, "elapsed ... s"));
    at = end + 1;
  }
  return lines;
}

std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Readme, EveryTourCommandRunsAsWritten) {
  const std::vector<Example> examples = TourExamples(ReadLines(std::string(KAVRO_SOURCE_DIR) + "/README.md"));
  size_t kavro_commands = 0;
  for (const Example& e : examples) kavro_commands += e.command.rfind("build/tools/kavro ", 0) == 0;
  ASSERT_GE(kavro_commands, 15u) << "the README's tour and option table should give a command for every option";

  // The repository root as the README's reader has it after `make`: the
  // program where the build puts it, and a copy of the examples.
  const test::ScratchDir root, capture;
  fs::create_directories(root.path() / "build/tools");
  fs::create_symlink(KAVRO_CLI_PATH, root.path() / "build/tools/kavro");
  fs::copy(fs::path(KAVRO_SOURCE_DIR) / "examples", root.path() / "examples", fs::copy_options::recursive);

  for (const Example& e : examples) {
    SCOPED_TRACE("README.md:" + std::to_string(e.line) + ": " + e.command);
    ASSERT_FALSE(e.command.empty()) << "an option without an example in one code span";
    const std::string out = capture / "stdout", err = capture / "stderr";
    const std::string script = "cd '" + root.path().string() + "' && unset KAVRO_MODULE && { " + e.command +
                               "\n} >'" + out + "' 2>'" + err + "'";
    const int status = std::system(script.c_str());
    const std::string printed = test::ReadFile(out), errors = test::ReadFile(err);
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    EXPECT_EQ(code, 0) << errors;
    if (!e.shown.empty()) {
      std::string shown;
      for (const std::string& l : e.shown) shown += l + "\n";
      EXPECT_EQ(Comparable(printed + errors), Comparable(shown));
    }
  }

  // What the examples write lands in out/; the examples stay as they were.
  EXPECT_EQ(Names(root.path()), (std::vector<std::string>{"build", "examples", "out"}));
  EXPECT_EQ(Names(root.path() / "examples"), Names(fs::path(KAVRO_SOURCE_DIR) / "examples"));
  EXPECT_FALSE(Names(root.path() / "out").empty());
}

}  // namespace
}  // namespace kavro
