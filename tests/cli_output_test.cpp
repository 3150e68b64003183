// -o through symbolic links: the stream goes to the link's target (made when
// the link dangles) and every link stays a link; a job that fails leaves the
// target as it was and no temporary file behind.
#include <gtest/gtest.h>

#include "support/cli_run.h"

namespace kavro::test {
namespace {

namespace fs = std::filesystem;

// Every file, folder and link under `root`, relative to it, sorted.
std::vector<std::string> Tree(const fs::path& root) {
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(root))
    names.push_back(e.path().lexically_relative(root).string());
  std::sort(names.begin(), names.end());
  return names;
}

struct LinkCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> links;  // link, its target as written ("@/" the folder)
  std::string target;                                      // the file written in the end
  bool target_exists;
};

TEST(CliOutput, WritesThroughSymbolicLinksAndKeepsThem) {
  const LinkCase cases[] = {
      {"link to a file", {{"out.kpl", "real.kpl"}}, "real.kpl", true},
      {"dangling link", {{"out.kpl", "real.kpl"}}, "real.kpl", false},
      {"absolute target", {{"out.kpl", "@/real.kpl"}}, "real.kpl", true},
      {"target relative to the link's folder", {{"sub/out.kpl", "../real.kpl"}}, "real.kpl", false},
      {"link to a link", {{"out.kpl", "sub/mid.kpl"}, {"sub/mid.kpl", "real.kpl"}}, "sub/real.kpl", true},
  };
  ScratchDir inputs;
  const std::string page = inputs.Write("page.pbm", P1(16, 4, {{1, 1}, {9, 2}}));
  // Fails after the stream has been written: the job cancels its document.
  const std::string cancelled =
      inputs.Write("cancel.json", R"({"documents": [{"pages": [{}, {}], "cancel_at": {"page": 2, "check": 0}}]})");
  const CliResult to_stdout = RunCli({"print", page});
  ASSERT_EQ(to_stdout.status, 0) << to_stdout.err;

  for (const LinkCase& c : cases) {
    for (const bool fails : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (fails ? ", failed job" : ""));
      ScratchDir dir;
      fs::create_directory(dir.path() / "sub");
      if (c.target_exists) dir.Write(c.target, "old");
      for (const auto& [link, to] : c.links)
        fs::create_symlink(to.starts_with("@/") ? dir / to.substr(2) : to, dir.path() / link);
      const std::vector<std::string> before = Tree(dir.path());

      const CliResult r = RunCli({"print", fails ? cancelled : page, "-o", dir / c.links.front().first});
      EXPECT_EQ(r.status, fails ? 1 : 0) << r.err;
      for (const auto& [link, to] : c.links) {
        std::error_code not_a_link;
        EXPECT_EQ(fs::read_symlink(dir.path() / link, not_a_link).string(),
                  to.starts_with("@/") ? dir / to.substr(2) : to)
            << link;
      }
      std::vector<std::string> after = before;
      if (!fails && !c.target_exists) {
        after.push_back(c.target);
        std::sort(after.begin(), after.end());
      }
      EXPECT_EQ(Tree(dir.path()), after);  // no temporary file left anywhere
      if (!fails) {
        EXPECT_EQ(ReadFile(dir / c.target), to_stdout.out);
      } else if (c.target_exists) {
        EXPECT_EQ(ReadFile(dir / c.target), "old");
      }
    }
  }
}

}  // namespace
}  // namespace kavro::test
