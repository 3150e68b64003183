// Every file that a command in README.md names exists in the repository or is
// made by a command before it, so that a reader can run each as written:
// the commands of every code block (and the option table's examples), read
// in order, their inputs looked up, their outputs (after -o, --view and >,
// and the archive `kavro pack` writes) remembered.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace kavro {
namespace {

namespace fs = std::filesystem;

// The words of a command line as a shell splits them, quotes removed.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  char quote = 0;
  for (const char c : line) {
    if (quote) {
      if (c == quote) quote = 0;
      else word += c;
    } else if (c == '\'' || c == '"') {
      quote = c;
      in_word = true;
    } else if (c == ' ' || c == '\t') {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else if (c == '#' && !in_word) {
      break;  // a comment
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_word) words.push_back(word);
  return words;
}

// The command lines of the README, in order: the lines of fenced code blocks,
// indented lines (a `$ ` prompt taken off) and the option table's examples.
std::vector<std::pair<int, std::string>> Commands(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::pair<int, std::string>> out;
  bool fenced = false;
  int n = 0;
  for (std::string l; std::getline(in, l);) {
    ++n;
    if (l.rfind("```", 0) == 0) {
      fenced = !fenced;
      continue;
    }
    if (fenced) {
      out.emplace_back(n, l);
    } else if (l.rfind("    ", 0) == 0) {
      const std::string body = l.substr(l.find_first_not_of(' '));
      // Only lines that run something; the output shown under a `$ ` line is not one.
      if (body.rfind("$ ", 0) == 0) out.emplace_back(n, body.substr(2));
      else if (body.rfind("make ", 0) == 0 || body.rfind("build/", 0) == 0 || body.rfind("wine ", 0) == 0)
        out.emplace_back(n, body);
    } else if (l.rfind("| `", 0) == 0) {
      const size_t a = l.find("| `", 3), b = a == std::string::npos ? a : l.find("` |", a + 3);
      if (b != std::string::npos) out.emplace_back(n, l.substr(a + 3, b - a - 3));
    }
  }
  return out;
}

bool LooksLikeFile(const std::string& w) {
  static const std::set<std::string> kinds = {".pbm", ".png", ".pdf", ".json", ".csv", ".kpl",
                                              ".ras", ".ppd", ".lzh", ".jpg", ".service"};
  if (w.empty() || w[0] == '-' || w[0] == '/' || w[0] == '$' || w.find("://") != std::string::npos ||
      w.find('*') != std::string::npos)
    return false;
  return kinds.count(fs::path(w).extension().string()) > 0;
}

TEST(Readme, EveryFileACommandNamesExistsOrIsMadeFirst) {
  const fs::path root = KAVRO_SOURCE_DIR;
  std::set<std::string> made;  // files and folders the commands so far made
  auto is_made = [&](const std::string& p) {
    for (fs::path at = p; !at.empty() && at != at.parent_path(); at = at.parent_path())
      if (made.count(at.string())) return true;
    return false;
  };
  for (const auto& [line, command] : Commands((root / "README.md").string())) {
    // Each part of `a && b` or `a | b` is a command of its own.
    std::vector<std::vector<std::string>> parts(1);
    for (const std::string& w : Words(command)) {
      if (w == "&&" || w == "|" || w == ";") parts.emplace_back();
      else parts.back().push_back(w);
    }
    for (const std::vector<std::string>& words : parts) {
      std::vector<std::string> outputs;
      for (size_t i = 0; i < words.size(); ++i) {
        std::string w = words[i];
        const bool after_output_flag = i > 0 && (words[i - 1] == "-o" || words[i - 1] == "--view" || words[i - 1] == ">");
        const bool packed = i == 3 && words.size() > 3 && words[1] == "pack";
        if (w[0] == '>') {
          outputs.push_back(w.substr(1));
          continue;
        }
        if (after_output_flag || packed) {
          if (w.find('=') == std::string::npos) outputs.push_back(w);  // lp's -o NAME=VALUE is an option
          continue;
        }
        if (const size_t eq = w.find('='); eq != std::string::npos) w = w.substr(eq + 1);  // PPD=FILE
        if (!LooksLikeFile(w) || w.rfind("build/", 0) == 0) continue;
        EXPECT_TRUE(fs::exists(root / w) || is_made(w))
            << "README.md:" << line << ": " << w << " is neither in the repository nor made by a command before";
      }
      for (const std::string& o : outputs) made.insert(fs::path(o).lexically_normal().string());
    }
  }
}

}  // namespace
}  // namespace kavro
