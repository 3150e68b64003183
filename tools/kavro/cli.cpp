#include "cli.h"

#include <charconv>
#include <string_view>
#include <utility>

namespace kavro::cli {

namespace {

// Spellings of one option; a second value through the other one repeats it.
constexpr std::pair<std::string_view, std::string_view> kSameOption[] = {{"-o", "--output"}};

std::string_view Canonical(std::string_view name) {
  for (const auto& [a, b] : kSameOption)
    if (name == b) return a;
  return name;
}

}  // namespace

ParsedArgs ScanArgs(std::string_view command, std::span<char* const> args, const std::set<std::string>& with_value,
                    const std::set<std::string>& flags) {
  ParsedArgs out;
  std::set<std::string_view> given;  // options with a value so far, by canonical name
  bool options_done = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string arg = args[i];
    if (options_done || arg == "-" || arg.empty() || arg[0] != '-') {
      out.operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_done = true;
      continue;
    }
    std::string name = arg, value;
    bool has_value = false;
    if (arg.starts_with("--")) {
      if (const size_t eq = arg.find('='); eq != std::string::npos) {
        name = arg.substr(0, eq);
        value = arg.substr(eq + 1);
        has_value = true;
      }
    } else if (arg.size() > 2) {
      // A short option with its value attached: -oFILE.
      name = arg.substr(0, 2);
      value = arg.substr(2);
      has_value = true;
    }
    if (flags.contains(name)) {
      if (has_value) throw Usage(std::string(command), "option " + name + " takes no value");
      out.options.push_back({name, ""});
    } else if (with_value.contains(name)) {
      if (!has_value) {
        if (i + 1 >= args.size()) throw Usage(std::string(command), "option " + name + " needs a value");
        value = args[++i];
      }
      // One value each: a second would silently override the first.
      if (!given.insert(Canonical(*with_value.find(name))).second)
        throw Usage(std::string(command), "option " + name + " given more than once");
      out.options.push_back({name, value});
    } else {
      throw Usage(std::string(command), "unknown option " + name + " (try 'kavro " + std::string(command) + " --help')");
    }
  }
  return out;
}

int64_t ParseInteger(std::string_view option, std::string_view text, int64_t lo, int64_t hi) {
  int64_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size())
    throw Usage(std::string(option), "'" + std::string(text) + "' is not a whole number");
  if (v < lo || v > hi)
    throw Usage(std::string(option), std::string(text) + " is out of range (" + std::to_string(lo) + " to " +
                                         std::to_string(hi) + ")");
  return v;
}

std::optional<int64_t> ParseTenths(std::string_view text) {
  int64_t whole = 0;
  const char* p = text.data();
  const char* end = p + text.size();
  auto [q, ec] = std::from_chars(p, end, whole);
  if (ec != std::errc() || q == p || whole < 0 || whole > 100000) return std::nullopt;
  int64_t tenths = whole * 10;
  if (q != end) {
    if (*q != '.' || q + 2 != end || q[1] < '0' || q[1] > '9') return std::nullopt;
    tenths += q[1] - '0';
  }
  return tenths;
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace kavro::cli
