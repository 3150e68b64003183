// What every subcommand shares: the one-line error and the command-line
// parser.
#pragma once

#include <span>
#include <stdexcept>
#include <string>

#include "settings_table.h"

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

// Parses a command's arguments (those after its name) by its rows of the
// option table: "--option value", "--option=value", "-x value", "-xvalue"; "--"
// ends the options, and "-" alone is an operand (standard input or output).
// Once the whole line is read, the values are checked in their order. An
// unknown option, a missing value, a value given to a flag, an option with a
// value given twice (one that repeats, as --set, keeps each) or a value its
// checks refuse is a usage error (WHERE the command, or the option at fault
// for its value).
CommandOptions ParseCommandLine(Command command, std::span<char* const> args);

// The command with its help option, for a usage error to suggest.
std::string HelpHint(Command command);

// The last path component ("-" stays "-").
std::string BaseName(const std::string& path);

}  // namespace kavro::cli
