// What every subcommand shares: the one-line error, the option scanner and
// the number readers.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kavro::cli {

// Exit statuses: 0 success, 1 a failed job or bad input, 2 a bad command
// line; a job cancelled by a signal exits with 128 + the signal number.
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// An error for the one line "kavro: WHERE: WHAT". WHERE is a file, a file
// with line and column, or the option at fault.
class Error : public std::runtime_error {
 public:
  Error(const std::string& where, const std::string& what, int status = kExitFailure)
      : std::runtime_error(where.empty() ? what : where + ": " + what), status_(status) {}
  int status() const { return status_; }

 private:
  int status_;
};

// A usage error: exit status 2.
inline Error Usage(const std::string& where, const std::string& what) { return Error(where, what, kExitUsage); }

// One option as given, with its value when it takes one.
struct Option {
  std::string name;  // as spelt, "--dpmm" or "-o"
  std::string value;
};

struct ParsedArgs {
  std::vector<Option> options;  // in command-line order
  std::vector<std::string> operands;
};

// Scans arguments the usual way: "--name value", "--name=value", "-o FILE",
// "-oFILE", "--" ends the options, "-" alone is an operand (standard input or
// output). `with_value` and `flags` list the known options; anything else
// starting with "-" is a usage error naming `command`.
ParsedArgs ScanArgs(std::string_view command, std::span<char* const> args, const std::set<std::string>& with_value,
                    const std::set<std::string>& flags);

// A whole decimal integer in [lo, hi], or a usage error naming `option`.
int64_t ParseInteger(std::string_view option, std::string_view text, int64_t lo, int64_t hi);

// Millimetres with at most one decimal, as tenths; nothing when malformed.
std::optional<int64_t> ParseTenths(std::string_view text);

// The last path component ("-" stays "-").
std::string BaseName(const std::string& path);

}  // namespace kavro::cli
