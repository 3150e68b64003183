#include "cli.h"

#include <CLI/CLI.hpp>
#include <map>
#include <vector>

namespace kavro::cli {
namespace {

// CLI11 takes the next argument as the value of "--option=", as it does for
// "--option". A NUL byte, which no argument can hold, marks the empty value
// there and comes off again wherever an argument comes back.
constexpr char kEmpty = '\0';

std::string Restore(std::string arg) {
  if (!arg.empty() && arg.back() == kEmpty) arg.pop_back();
  return arg;
}

// Operands beyond this many are left over, as unexpected arguments.
constexpr int kMostOperands = 1 << 20;

// One option as typed.
struct Given {
  const OptionRow* row;
  std::string_view spelling;
  std::string value;
};

}  // namespace

std::string HelpHint(Command command) {
  const std::string_view name = CommandName(command);
  return "kavro " + (name.empty() ? "" : std::string(name) + " ") + std::string(RowOf(&CommandOptions::help).alias);
}

CommandOptions ParseCommandLine(Command command, std::span<char* const> args) {
  const std::string where(CommandName(command));
  CLI::App app;
  app.set_help_flag();  // help is an option of the table
  app.allow_extras();   // unknown options are reported below, in this program's words
  app.allow_windows_style_options(false);  // on Windows too, /path is an operand

  // Each spelling is an option of its own, so that an argument tells how it
  // was typed; every value is kept, for the checks below.
  std::map<const CLI::Option*, std::pair<const OptionRow*, std::string_view>> spellings;
  for (const OptionRow& row : OptionTable()) {
    if (!(row.commands & command)) continue;
    for (const std::string_view name : {row.name, row.alias}) {
      if (name.empty()) continue;
      CLI::Option* option = app.add_option(std::string(name));
      option->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
      // A flag's value is "" unless one is attached after "=".
      if (row.type == Type::kFlag) option->expected(0, 0);
      spellings[option] = {&row, name};
    }
  }
  CLI::Option* operands = app.add_option("operands")->expected(kMostOperands);
  operands->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);

  std::vector<std::string> reversed;  // as CLI11 reads them
  for (auto it = args.rbegin(); it != args.rend(); ++it) {
    std::string arg = *it;
    if (arg.starts_with("--") && arg.size() > 2 && arg.back() == '=') arg += kEmpty;
    reversed.push_back(std::move(arg));
  }
  try {
    app.parse(reversed);
  } catch (const CLI::ArgumentMismatch& e) {
    if (args.empty()) throw Usage(where, e.what());
    // Values are taken whatever they look like, so only the last argument
    // can lack one; in a cluster of short options it is the last letter.
    const std::string last = args.back();
    const std::string name = last.starts_with("--") ? last : "-" + last.substr(last.size() - 1);
    throw Usage(where, "option " + name + " needs a value");
  } catch (const CLI::ParseError& e) {
    throw Usage(where, e.what());
  }

  for (const std::string& extra : app.remaining()) {
    if (extra == "--") continue;  // CLI11 leaves the end of the options here
    const std::string arg = Restore(extra);
    if (arg.size() > 1 && arg[0] == '-') {
      const std::string name = arg[1] == '-' ? arg.substr(0, arg.find('=')) : arg.substr(0, 2);
      throw Usage(where, "unknown option " + name + " (try '" + HelpHint(command) + "')");
    }
    throw Usage(where, "unexpected argument '" + arg + "'");
  }

  // The options in command-line order, each with its value.
  std::vector<Given> given;
  std::map<const CLI::Option*, size_t> used;
  std::map<const OptionRow*, size_t> times;
  CommandOptions options;
  SetDefaults(command, options);
  for (const CLI::Option* option : app.parse_order()) {
    const std::string& typed = option->results()[used[option]++];
    if (option == operands) {
      options.operands.push_back(Restore(typed));
      continue;
    }
    const auto [row, spelling] = spellings.at(option);
    if (row->type == Type::kFlag) {
      if (!typed.empty()) throw Usage(where, "option " + std::string(spelling) + " takes no value");
    } else if (++times[row] > 1 && !std::holds_alternative<std::vector<std::string> CommandOptions::*>(row->field)) {
      // One value each: a second would silently override the first.
      throw Usage(where, "option " + std::string(spelling) + " given more than once");
    }
    given.push_back({row, spelling, Restore(typed)});
  }
  for (Given& g : given) {
    try {
      Parsed value;
      if (g.row->type == Type::kFlag)
        value.yes = g.row->flag_sets;
      else
        value = ParseValue(*g.row, g.value);
      Store(*g.row, std::move(value), options);
    } catch (const std::invalid_argument& e) {
      throw Usage(std::string(g.spelling), e.what());
    }
  }
  return options;
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace kavro::cli
