// README.md's option table is the one kavro makes from its own option table,
// so that the README says what the program does.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "support/cli_run.h"

namespace kavro {
namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

constexpr char kBegin[] = "<!-- options -->\n", kEnd[] = "<!-- /options -->\n";

TEST(Readme, OptionTableIsTheGeneratedOne) {
  const std::string readme = test::ReadFile(std::string(KAVRO_SOURCE_DIR) + "/README.md");
  const size_t begin = readme.find(kBegin), end = readme.find(kEnd);
  ASSERT_NE(begin, std::string::npos) << "README.md lacks the line " << kBegin;
  ASSERT_NE(end, std::string::npos) << "README.md lacks the line " << kEnd;
  ASSERT_LT(begin, end);
  const std::string table = readme.substr(begin + sizeof kBegin - 1, end - begin - (sizeof kBegin - 1));

  const test::CliResult made = test::RunCli({"print", "--help-markdown"});
  ASSERT_EQ(made.status, 0) << made.err;
  ASSERT_FALSE(made.out.empty());
  if (table == made.out) return;
  // The first line that differs, and how to bring the README up to date.
  const std::vector<std::string> have = Lines(table), want = Lines(made.out);
  size_t i = 0;
  while (i < have.size() && i < want.size() && have[i] == want[i]) ++i;
  const size_t line = static_cast<size_t>(std::count(readme.begin(), readme.begin() + begin, '\n')) + 2 + i;
  ADD_FAILURE() << "README.md's option table differs from the one kavro makes from tools/kavro/settings_table.cpp, "
                   "first at README.md:"
                << line << "\n  README: " << (i < have.size() ? have[i] : "(the table ends)")
                << "\n  kavro:  " << (i < want.size() ? want[i] : "(the table ends)")
                << "\nAfter a build, scripts/readme-options rewrites the lines between the markers.";
}

}  // namespace
}  // namespace kavro
