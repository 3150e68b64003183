// Every option of kavro's commands, described once: its spellings, the job
// file setting of the same meaning, its value and the checks on it, its
// default, its help and the field it sets. The command-line parser, the
// job file's "settings", each command's help and the README's option table
// are all made from this one table (settings_table.cpp), so that a new option
// is one more row there.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "settings.h"

namespace kavro::cli {

// The commands, as bits: a row names every command that takes it. kKavro is
// the program itself, before any command.
enum Command : uint8_t { kKavro = 1, kPrint = 2, kFonts = 4, kPack = 8, kView = 16, kServer = 32 };

// The command's name as typed, "" for kKavro.
std::string_view CommandName(Command command);

// What a command's options set: the label settings, and the rest.
struct CommandOptions {
  SettingsSpec settings;
  // print
  std::optional<std::string> doc_name;
  std::string output;
  bool fit = false, crop_to_label = false, strict = false, stats = false;
  std::optional<std::string> preview_dir;  // also the labels as printed, as PNG images there
  std::optional<std::string> to;           // a printer's raw port, socket://HOST[:PORT], in place of -o
  int timeout = 0;                         // seconds --to waits to connect and for each write
  int render_timeout = 0;                  // seconds a PDF page may take to render
  std::vector<std::string> set;            // a job file's variables, NAME=VALUE each
  std::optional<std::string> data;         // a CSV file: a job file's variables, one label per row
  // view
  std::optional<std::string> image_dir;
  std::optional<std::pair<int, int>> label_size;  // tenths of a millimetre
  // fonts
  int dpi = 0;
  bool json = false;
  // pack
  std::string member_name;
  // server
  std::string listen;  // HOST:PORT
  std::optional<std::string> spool;
  // every command
  bool help = false, help_markdown = false, version = false;
  std::vector<std::string> operands;  // the arguments that are not options, in order
};

enum class Type : uint8_t {
  kFlag,      // takes no value; true or false in a job file
  kNumber,    // a whole number from lo to hi
  kNumberOf,  // a whole number, one of those in `value`
  kWordOf,    // one of the words in `value`, kept as its index there
  kText,      // text that `check` accepts
  kSize,      // WIDTHxLENGTH; [width, length] in millimetres in a job file
};

// The field an option sets. A setting (one with a job-file key) sets a field
// of SettingsSpec; the others set one of CommandOptions.
using Field = std::variant<std::optional<int> SettingsSpec::*, std::optional<bool> SettingsSpec::*,
                           std::optional<Format> SettingsSpec::*, std::optional<std::string> SettingsSpec::*,
                           std::optional<std::pair<int, int>> SettingsSpec::*, bool CommandOptions::*,
                           int CommandOptions::*, std::string CommandOptions::*,
                           std::optional<std::string> CommandOptions::*,
                           std::optional<std::pair<int, int>> CommandOptions::*,
                           std::vector<std::string> CommandOptions::*>;  // each value kept: the option repeats

// The class a member pointer belongs to.
template <typename M>
struct MemberOf;
template <typename T, typename C>
struct MemberOf<T C::*> {
  using type = C;
};

struct OptionRow {
  std::string_view name = "";   // as typed: "--dpmm", "-o"
  std::string_view alias = "";  // another spelling of the same option, "" when none
  std::string_view key = "";    // its name in a job file's "settings", "" when it is not a setting
  uint8_t commands = 0;         // Command bits
  Type type = Type::kFlag;
  // How help names the value ("N", "WxL"); for kNumberOf and kWordOf the
  // choices themselves, "|" between them.
  std::string_view value = "";
  int64_t lo = 0, hi = 0;  // kNumber: the range
  // kText: the value as kept, or std::invalid_argument saying what is wrong.
  std::string (*check)(std::string_view) = nullptr;
  Field field = {};
  bool flag_sets = true;  // kFlag: the value it gives the field
  // The default as a value this option takes, which the settings start from;
  // or `default_text` describing it, when no single value is.
  std::string_view default_value = "";
  std::string_view default_text = "";
  std::string_view help = "";  // one phrase, `code` spans allowed; terminal help drops the backquotes
  std::string_view more = "";  // the README's sentences after it
  // A command for the README, run as written from the repository root; a
  // print option without one is left out of the README (as is a hidden one).
  std::string_view example = "";
  bool hidden = false;  // in no help
};

// The whole table, in the order help lists it.
std::span<const OptionRow> OptionTable();

// The settings rows (those with a job-file key), in table order.
std::span<const OptionRow* const> SettingRows();

// The row that sets `field`.
template <typename Member>
const OptionRow& RowOf(Member field) {
  for (const OptionRow& row : OptionTable())
    if (const auto* m = std::get_if<Member>(&row.field); m && *m == field) return row;
  throw std::logic_error("no option sets this field");
}

// The option that sets `field`, as typed: "--size".
template <typename Member>
std::string OptionName(Member field) {
  return std::string(RowOf(field).name);
}

// A value once its type is right: what a command-line argument or a job
// file's value gives, before and after CheckValue.
struct Parsed {
  bool yes = false;                   // kFlag
  int64_t number = 0;                 // kNumber, kNumberOf; kWordOf: the word's index
  std::string text;                   // kText, and kWordOf before the check
  std::pair<int64_t, int64_t> size{};  // kSize, tenths of a millimetre
};

// A command-line value for `row` (not a flag), checked. Throws
// std::invalid_argument with what is wrong.
Parsed ParseValue(const OptionRow& row, std::string_view text);

// The checks after the type's: the range, the choices, the text's own check,
// the label dimensions. Throws std::invalid_argument.
Parsed CheckValue(const OptionRow& row, Parsed value);

// Sets the row's field from a checked value.
void Store(const OptionRow& row, Parsed value, CommandOptions& options);
void Store(const OptionRow& row, Parsed value, SettingsSpec& settings);

// The settings' defaults, each row's default_value.
const SettingsSpec& DefaultSettings();

// Before the options: each row of `command` whose field is plain text or a
// plain number holds its default.
void SetDefaults(Command command, CommandOptions& options);

// `kavro COMMAND --help`: `head` (the usage line and what the command does),
// then the command's options, one each, wrapped to 80 columns.
std::string HelpText(Command command, std::string_view head);

// The README's option table (print's options), as Markdown.
std::string MarkdownTable();

}  // namespace kavro::cli
