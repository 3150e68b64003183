/*
 * Drives kavro's command line, its job-file settings and its help from one constant table of
 * options. Text for an option goes through ParseValue, which reads it by the row's type and passes
 * it to CheckValue for the row's limits; Store then writes the result through the row's pointer to
 * member, into CommandOptions or the SettingsSpec inside it. Defaults are kept as text in the
 * table and take the same path as given values. Help text and the README table are printed from
 * the same rows, in table order. A static assertion compares the rows with each other and with
 * their fields, so much of what the functions rely on is settled at compile time.
 */
#include "settings_table.h"

#include "output.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <type_traits>

namespace kavro::cli {
namespace {

// Being noreturn, it can stand as the last step of a failed check without a return after it. What
// it throws is std::invalid_argument, as CheckTenths and Resolve do for bad values;
// std::logic_error is kept for wrong calls within the program.
[[noreturn]] void Bad(const std::string& what) { throw std::invalid_argument(what); }

// ------------------------------------------------------------ text checks
std::string CheckPrefix(std::string_view text) {
  // The limit counts bytes, not characters: 40 two-byte UTF-8 characters fill it.
  if (text.size() > 80) Bad("the prefix is " + std::to_string(text.size()) + " bytes, at most 80 are allowed");
  // A string_view carries its length, so a NUL can sit inside the text and has to be looked for.
  if (text.find('\0') != std::string_view::npos) Bad("the prefix contains a NUL byte");
  return std::string(text);
}

// The name goes into the DEVMODE, whose form name field has 32 places with the closing NUL, hence
// 31.
std::string CheckForm(std::string_view name) {
  if (name.empty() || name.size() > 31) Bad("a form name has 1 to 31 characters");
  // Bytes from 0x80 up fail on either kind of char: where it is signed they are negative and fall
  // below 0x20, where it is unsigned they exceed 0x7E. The blank, 0x20, is allowed, as "Label
  // Stock" needs it.
  for (const char c : name)
    if (c < 0x20 || c > 0x7E) Bad("a form name is printable ASCII");
  return std::string(name);
}

// Refuses an embedded NUL as well as an empty name.
std::string CheckDocName(std::string_view name) {
  if (name.empty() || name.find('\0') != std::string_view::npos) Bad("a document name must not be empty");
  return std::string(name);
}

// "-" passes here like any other name and stands for standard output. Nothing is opened or looked
// up at this point.
std::string CheckOutputName(std::string_view name) {
  if (name.empty()) Bad("an output file name must not be empty");
  return std::string(name);
}

// Parses the URI only to accept or refuse it. The option keeps the text as given, so code that
// needs the host and port has to parse it again.
std::string CheckPrinterUri(std::string_view uri) {
  if (!ParsePrinterUri(uri)) Bad(std::string("'").append(uri).append("' is not socket://HOST or socket://HOST:PORT"));
  return std::string(uri);
}

// NAME=VALUE, the name one that "{{NAME}}" can use.
std::string CheckAssignment(std::string_view text) {
  // The first "=" divides name from value, so the value may hold more of them: "a=b=c" sets a to
  // "b=c". An empty value, as in "batch=", is accepted.
  const size_t eq = text.find('=');
  if (eq == std::string_view::npos) Bad(std::string("'").append(text).append("' is not NAME=VALUE"));
  const std::string_view name = text.substr(0, eq);
  // Braces would run into the "{{" and "}}" around the name. Blanks inside a name are fine, only
  // those at its ends are refused.
  if (name.empty() || name.front() == ' ' || name.back() == ' ' || name.find_first_of("{}") != std::string_view::npos)
    Bad(std::string("'").append(name).append("' is not a variable name (not empty, no braces, no blanks at its ends)"));
  // Name and value stay joined, and a name given twice is not noticed here, since each call sees
  // one assignment only.
  return std::string(text);
}

// "-" passes and stands for standard input.
std::string CheckDataName(std::string_view name) {
  if (name.empty()) Bad("a CSV file name must not be empty");
  return std::string(name);
}

// Shared by the rows that name a folder: --view, --spool and the -o of kView. The folder need not
// exist yet.
std::string CheckDirName(std::string_view name) {
  if (name.empty()) Bad("a folder name must not be empty");
  return std::string(name);
}

// The longest name an archive header holds.
constexpr size_t kMaxMemberName = 230;

std::string CheckMemberName(std::string_view name) {
  if (name.empty() || name.size() > kMaxMemberName)
    Bad("a member name has 1 to " + std::to_string(kMaxMemberName) + " characters");
  // The lower bound is 0x21, not the 0x20 of CheckForm, and that one step is what bars the blank.
  for (const char c : name)
    if (c < 0x21 || c > 0x7E) Bad("a member name is printable ASCII without blanks");
  return std::string(name);
}

// HOST:PORT, the port from 1 to 65535; HOST is a name, an IPv4 address,
// "[IPv6]" or "*".
std::string CheckListen(std::string_view text) {
  // The last colon is taken because an IPv6 host has colons of its own: "[::1]:8631" gives the
  // host "[::1]" and the port "8631". A colon at position 0 means an empty host.
  const size_t colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0) Bad(std::string("'").append(text).append("' is not HOST:PORT"));
  const std::string_view host = text.substr(0, colon), port = text.substr(colon + 1);
  int n = 0;
  const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), n);
  // Each test catches something different. The error code covers an empty port, letters and
  // numbers too large for an int; the end pointer covers trailing text as in "80x"; the range
  // covers "0", "-5" and "70000", which from_chars reads without complaint.
  if (ec != std::errc() || end != port.data() + port.size() || n < 1 || n > 65535)
    Bad(std::string("'").append(port).append("' is not a port from 1 to 65535"));
  // Looks at the characters only. Whether the host exists, or its brackets match, is not examined.
  for (const char c : host)
    if (c < 0x21 || c > 0x7E) Bad("the host is a name or address without blanks");
  return std::string(text);
}

// ------------------------------------------------------------ the table
constexpr uint8_t kAll = kKavro | kPrint | kFonts | kPack | kView | kServer;

// Row order is visible: help, the README table and SettingRows follow it. A name may appear twice
// when the rows share no command, as -o and --size do for kPrint and kView. A row with a key sets
// a SettingsSpec field and can stand in a job file; the rest set CommandOptions fields.
// --no-device-fonts has flag_sets false because its field, device_fonts, holds the opposite of
// what the option says. default_value is parsed and stored, while default_text is only shown, for
// defaults that depend on the input.
constexpr OptionRow kRows[] = {
    {.name = "--dpmm",
     .key = "dpmm",
     .commands = kPrint | kFonts | kView | kServer,
     .type = Type::kNumberOf,
     .value = "6|8|12|24",
     .field = &SettingsSpec::dpmm,
     .default_value = "8",
     .help = "printer resolution in dots per mm",
     .more = "It changes only the label's dot grid, never the image: `page.pbm` at 12 makes a 26.7 x 13.4 mm "
             "label, two thirds of its size at 8 (see `--fit`)",
     .example = "build/tools/kavro print --dpmm 12 examples/page.pbm -o out/page-12.kpl"},
    {.name = "--size",
     .key = "size",
     .commands = kPrint,
     .type = Type::kSize,
     .value = "WxL",
     .field = &SettingsSpec::size,
     .default_text = "images: the smallest label that holds the first; PDFs: the first page's size; job files: "
                     "101.6x152.4",
     .help = "label width and length, in mm unless marked `in` or `mm`: `101.6x152.4`, `4x6in`, `4inx152.4mm`",
     .more = "A smaller image sits unscaled at the top left. A size under 10 mm either way gets a warning "
             "(inches typed as mm?)",
     .example = "build/tools/kavro print --size 4x6in examples/logo.png -o out/logo.kpl"},
    {.name = "--fit",
     .commands = kPrint,
     .type = Type::kFlag,
     .field = &CommandOptions::fit,
     .help = "scale each page image to the label, centred, proportions kept",
     .more = "1-bit images by nearest dot, so bars stay sharp; grey ones before halftoning; PDF pages are rendered "
             "at the scale that fits. Without `--size` the label is sized from the first page and the pages after "
             "it are fitted to it",
     .example = "build/tools/kavro print --fit --size 4x6in examples/page.pbm -o out/fit.kpl"},
    {.name = "--crop-to-label",
     .commands = kPrint,
     .type = Type::kFlag,
     .field = &CommandOptions::crop_to_label,
     .help = "a label on a larger page (a carrier's 4 x 6 in label on a Letter or A4 sheet): the page's inked "
             "rectangle, centred on the label",
     .more = "Turned a quarter when it fits only turned, scaled down, proportions kept, only when it fits neither "
             "way; pages that fit the label print as they are. Without `--size` the label is 101.6 x 152.4 mm",
     .example = "build/tools/kavro print --crop-to-label examples/ship-letter.pdf -o out/ship-label.kpl"},
    {.name = "--landscape",
     .key = "landscape",
     .commands = kPrint,
     .type = Type::kFlag,
     .field = &SettingsSpec::landscape,
     .help = "landscape pages: an image is the page as the application sees it, the wide way",
     .more = "The driver turns it a quarter onto the label (`page.pbm` gives a label 20 mm wide and 40 mm long)",
     .example = "build/tools/kavro print --landscape examples/page.pbm -o out/landscape.kpl"},
    {.name = "--copies",
     .key = "copies",
     .commands = kPrint,
     .type = Type::kNumber,
     .value = "N",
     .lo = 1,
     .hi = INT16_MAX,
     .field = &SettingsSpec::copies,
     .default_value = "1",
     .help = "copies of each label",
     .more = "The printer prints them from one label sent with a quantity",
     .example = "build/tools/kavro print --copies 3 examples/page.pbm -o out/copies.kpl"},
    {.name = "--format",
     .key = "format",
     .commands = kPrint,
     .type = Type::kWordOf,
     .value = "hex|rle|binary|lh5",  // in the order of Format
     .field = &SettingsSpec::format,
     .default_value = "rle",
     .help = "graphic form",
     .more = "The graphic field as `hex` (hexadecimal text), `rle` (run-length hexadecimal), `binary` (raw bytes) "
             "or `lh5` (an lh5 archive; a page that does not shrink goes as `binary`)",
     .example = "build/tools/kavro print --format binary examples/page.pbm -o out/binary.kpl"},
    {.name = "--crop",
     .key = "crop",
     .commands = kPrint,
     .type = Type::kFlag,
     .field = &SettingsSpec::crop,
     .help = "send only the inked rectangle of each page, placed where it was",
     .example = "build/tools/kavro print --crop --size 101.6x152.4 examples/logo.png -o out/crop.kpl"},
    {.name = "--delta",
     .key = "delta",
     .commands = kPrint,
     .type = Type::kFlag,
     .field = &SettingsSpec::delta,
     .help = "send the later labels of a document as their difference from the label before",
     .more = "In the example only the serial number differs. A label with printer-face text or barcodes, and the "
             "label after it, go out whole, as the printer would draw its own fields reversed",
     .example = "build/tools/kavro print --delta examples/page.pbm examples/page-2.pbm -o out/delta.kpl"},
    {.name = "--comments",
     .key = "comments",
     .commands = kPrint,
     .type = Type::kFlag,
     .field = &SettingsSpec::comments,
     .help = "`^FX` comment lines in the stream",
     .more = "They name the driver calls and the field forms",
     .example = "build/tools/kavro print --comments examples/page.pbm -o out/comments.kpl"},
    {.name = "--prefix",
     .key = "prefix",
     .commands = kPrint,
     .type = Type::kText,
     .value = "TEXT",
     .check = CheckPrefix,
     .field = &SettingsSpec::prefix,
     .help = "sent at the start of each document, at most 80 bytes",
     .more = "Not in a pass-through document",
     .example = "build/tools/kavro print --prefix '~JA' examples/page.pbm -o out/prefix.kpl"},
    {.name = "--no-device-fonts",
     .key = "device_fonts",
     .commands = kPrint,
     .type = Type::kFlag,
     .field = &SettingsSpec::device_fonts,
     .flag_sets = false,
     .help = "offer no printer faces",
     .more = "Text set in them is drawn into the page bitmap in a system font, a text item in a barcode face "
             "included (as its text); barcode items are drawn into the page as the same symbology, where and as "
             "large as the printer's field. In a job file `device_fonts` is true when they are offered",
     .example = "build/tools/kavro print --no-device-fonts examples/shipping.json -o out/no-fonts.kpl"},
    {.name = "--halftone",
     .key = "halftone",
     .commands = kPrint,
     .type = Type::kNumber,
     .value = "N",
     .lo = 0,
     .hi = 17,
     .field = &SettingsSpec::halftone,
     .default_value = "7",
     .help = "halftone pattern size, for PNG pages and images",
     .more = "Grey becomes black and white by an ordered dither in cells of 2 x 2 dots (0 and 1), 4 x 4 (2 to 5), "
             "8 x 8 (6 to 13; the default 7 is one) or 16 x 16 (14 to 17); a larger cell gives more grey levels "
             "and a coarser pattern. PBM pages are left as they are",
     .example = "build/tools/kavro print --halftone 2 examples/photo.png -o out/photo.kpl"},
    {.name = "--form",
     .key = "form",
     .commands = kPrint,
     .type = Type::kText,
     .value = "NAME",
     .check = CheckForm,
     .field = &SettingsSpec::form,
     .default_value = "Custom",
     .help = "form name in the DEVMODE",
     .more = "With `Label Stock` in it the driver takes the label size from the public paper fields, otherwise "
             "from its private settings",
     .example = "build/tools/kavro print --form 'Label Stock' examples/page.pbm -o out/form.kpl"},
    {.name = "--doc-name",
     .commands = kPrint,
     .type = Type::kText,
     .value = "NAME",
     .check = CheckDocName,
     .field = &CommandOptions::doc_name,
     .default_text = "the first input's file name; a job file with `documents` names them itself",
     .help = "document name",
     .more = "One that begins with `KPL PASSTHROUGH` makes a pass-through document (below)",
     .example = "build/tools/kavro print --doc-name 'KPL PASSTHROUGH' examples/passthrough.json "
                "-o out/passthrough.kpl"},
    {.name = "--set",
     .commands = kPrint,
     .type = Type::kText,
     .value = "NAME=VALUE",
     .check = CheckAssignment,
     .field = &CommandOptions::set,
     .help = "the value of `{{NAME}}` in a job file's strings; repeats for more names",
     .more = "A name comes from one place: `--set`, a column of `--data` or the job's `counters`",
     .example = "build/tools/kavro print examples/series.json --set batch=B7 --set name=Ada --set city=Leeds "
                "-o out/one.kpl"},
    {.name = "--data",
     .commands = kPrint,
     .type = Type::kText,
     .value = "FILE",
     .check = CheckDataName,
     .field = &CommandOptions::data,
     .help = "a CSV file (`-` for standard input) whose header names a job file's variables: one label for each "
             "row below it",
     .more = "Fields may be quoted (commas, line breaks and doubled quotes inside), lines end in LF or CRLF, the "
             "text is UTF-8; a malformed row is an error at `FILE:LINE:COL`",
     .example = "build/tools/kavro print examples/series.json --data examples/series.csv --set batch=B7 "
                "-o out/series.kpl"},
    {.name = "-o",
     .alias = "--output",
     .commands = kPrint,
     .type = Type::kText,
     .value = "FILE",
     .check = CheckOutputName,
     .field = &CommandOptions::output,
     .default_value = "-",
     .help = "output file, `-` for standard output",
     .more = "A file appears only when the whole job succeeded",
     .example = "build/tools/kavro print examples/page.pbm -o out/page.kpl"},
    {.name = "--to",
     .commands = kPrint,
     .type = Type::kText,
     .value = "URI",
     .check = CheckPrinterUri,
     .field = &CommandOptions::to,
     .help = "send the stream straight to a printer's raw port, `socket://HOST[:PORT]` (port 9100 when none), "
             "in place of `-o`",
     .more = "Sent over TCP as it is made; an unreachable printer, a lost connection or bytes the printer did not "
             "take fail the command"},
    {.name = "--timeout",
     .commands = kPrint,
     .type = Type::kNumber,
     .value = "S",
     .lo = 1,
     .hi = 3600,
     .field = &CommandOptions::timeout,
     .default_value = "30",
     .help = "seconds `--to` waits to connect, for the printer to take each write and to take the end"},
    {.name = "--render-timeout",
     .commands = kPrint,
     .type = Type::kNumber,
     .value = "S",
     .lo = 1,
     .hi = 3600,
     .field = &CommandOptions::render_timeout,
     .default_value = "30",
     .help = "seconds a PDF page may take to render; a page that takes longer (millions of drawing commands) "
             "fails the job",
     .more = "The file being written is removed, as for any failure",
     .example = "build/tools/kavro print --render-timeout 5 examples/ship.pdf -o out/ship-5s.kpl"},
    {.name = "--view",
     .commands = kPrint,
     .type = Type::kText,
     .value = "DIR",
     .check = CheckDirName,
     .field = &CommandOptions::preview_dir,
     .help = "also write the labels as the printer prints them, as PNG images `DIR/label-001.png` and on",
     .more = "Read back from the stream the job made, as `kavro view` reads it (above), at the label's size; DIR "
             "is made when missing",
     .example = "build/tools/kavro print --view out/page-view examples/page.pbm -o out/page.kpl"},
    {.name = "--strict",
     .commands = kPrint | kView,
     .type = Type::kFlag,
     .field = &CommandOptions::strict,
     .help = "treat warnings (output that would not come out as drawn) as errors",
     .more = "Exit status 1 and nothing written",
     .example = "build/tools/kavro print --strict examples/shipping.json -o out/strict.kpl"},
    {.name = "--stats",
     .commands = kPrint,
     .type = Type::kFlag,
     .field = &CommandOptions::stats,
     .help = "pages, labels, warnings, bytes, ratio and time on standard error",
     .example = "build/tools/kavro print --stats examples/page.pbm -o /dev/null"},
    {.name = "-o",
     .alias = "--output",
     .commands = kView,
     .type = Type::kText,
     .value = "DIR",
     .check = CheckDirName,
     .field = &CommandOptions::image_dir,
     .help = "write the labels as PNG images into DIR, `label-001.png` ... (DIR is made when missing)"},
    {.name = "--size",
     .commands = kView,
     .type = Type::kSize,
     .value = "WxL",
     .field = &CommandOptions::label_size,
     .default_text = "each label as large as what it draws, from its top left corner",
     .help = "label width and length as for `print`: every image is that many dots and ink beyond is lost"},
    {.name = "--dpi",
     .commands = kFonts,
     .type = Type::kNumber,
     .value = "N",
     .lo = 1,
     .hi = 9999,
     .field = &CommandOptions::dpi,
     .default_text = "derived from `--dpmm`",
     .help = "resolution in dots per inch"},
    {.name = "--json",
     .commands = kFonts,
     .type = Type::kFlag,
     .field = &CommandOptions::json,
     .help = "a JSON array of objects instead of lines"},
    {.name = "--name",
     .commands = kPack,
     .type = Type::kText,
     .value = "NAME",
     .check = CheckMemberName,
     .field = &CommandOptions::member_name,
     .default_value = "TMP.AR",
     .help = "member name, 1 to 230 printable ASCII characters without blanks"},
    {.name = "--listen",
     .commands = kServer,
     .type = Type::kText,
     .value = "HOST:PORT",
     .check = CheckListen,
     .field = &CommandOptions::listen,
     .default_value = "127.0.0.1:8631",
     .help = "the address and port to take IPP and web requests on; `*:PORT` for every address"},
    {.name = "--spool",
     .commands = kServer,
     .type = Type::kText,
     .value = "DIR",
     .check = CheckDirName,
     .field = &CommandOptions::spool,
     .help = "the folder for the server's state and its jobs (made when missing); required"},
    {.name = "-h",
     .alias = "--help",
     .commands = kAll,
     .type = Type::kFlag,
     .field = &CommandOptions::help,
     .help = "the usage and options",
     .example = "build/tools/kavro print --help"},
    {.name = "--help-markdown",
     .commands = kPrint,
     .type = Type::kFlag,
     .field = &CommandOptions::help_markdown,
     .help = "the README's option table",
     .hidden = true},
    {.name = "--version",
     .commands = kKavro,
     .type = Type::kFlag,
     .field = &CommandOptions::version,
     .help = "the version of kavro"},
};

// ------------------------------------------------------------ table checks
constexpr bool IsSetting(const OptionRow& row) {
  // The class is read from the type of the pointer to member, so the answer is known at compile
  // time and does not depend on the pointer's value.
  return std::visit([](auto m) { return std::is_same_v<typename MemberOf<decltype(m)>::type, SettingsSpec>; },
                    row.field);
}

// The field can hold what the row's type gives.
constexpr bool FieldFits(const OptionRow& row) {
  return std::visit(
      [&](auto m) {
        using F = std::remove_cvref_t<decltype(std::declval<typename MemberOf<decltype(m)>::type&>().*m)>;
        // Both plain and optional fields are accepted where StoreIn can assign to them; an
        // optional one can also tell "not given" from a value. A new Type needs a case here, or
        // its rows end at the false below and the static assertion fails.
        switch (row.type) {
          case Type::kFlag:
            return std::is_same_v<F, bool> || std::is_same_v<F, std::optional<bool>>;
          case Type::kNumber:
          case Type::kNumberOf:
            return std::is_same_v<F, int> || std::is_same_v<F, std::optional<int>>;
          case Type::kWordOf:
            // Format is the one enum allowed, because StoreIn turns the index of the chosen word
            // straight into a Format. A second enum would need a branch in both places.
            return std::is_same_v<F, std::optional<Format>>;
          case Type::kText:
            return std::is_same_v<F, std::string> || std::is_same_v<F, std::optional<std::string>> ||
                   std::is_same_v<F, std::vector<std::string>>;
          case Type::kSize:
            return std::is_same_v<F, std::optional<std::pair<int, int>>>;
        }
        return false;
      },
      row.field);
}

// Compares each row with each other row, which is cheap enough as it runs in the compiler. A new
// row that breaks a rule stops the build rather than failing when the option is used.
constexpr bool TableIsConsistent() {
  for (const OptionRow& row : kRows) {
    // This must come first, since std::visit throws on a variant without a value.
    if (row.field.valueless_by_exception()) return false;
    if (!std::visit([](auto m) { return m != nullptr; }, row.field)) return false;  // every row sets a field
    if (IsSetting(row) != !row.key.empty()) return false;  // settings, and only they, are in job files
    // A text row must have a check and other rows must not: CheckValue calls row.check for kText
    // without testing the pointer.
    if (!FieldFits(row) || (row.type == Type::kText) != (row.check != nullptr)) return false;
    // Summary would otherwise print two defaults in brackets for one option.
    if (!row.default_value.empty() && !row.default_text.empty()) return false;
    for (const OptionRow& other : kRows) {
      if (&other == &row) continue;
      // Names and aliases are compared crosswise, so a new alias cannot repeat another row's name
      // either. The clash counts only when the command bits overlap: the two -o rows pass because
      // kPrint and kView have no bit in common.
      for (const std::string_view n : {row.name, row.alias})
        if (!n.empty() && (n == other.name || n == other.alias) && (row.commands & other.commands)) return false;
      // Keys have to be unique over the whole table, whatever the commands, because the key alone
      // identifies a setting in a job file.
      if (!row.key.empty() && row.key == other.key) return false;
    }
  }
  return true;
}
static_assert(TableIsConsistent(),
              "every row sets a field that fits its type; names and keys are unique; settings have keys");

// Counts at compile time because the result is the size of the array that MakeSettingRows fills.
constexpr size_t CountSettings() {
  size_t n = 0;
  for (const OptionRow& row : kRows) n += !row.key.empty();
  return n;
}
// A job file's settings object keeps the keys it has seen in 32 bits.
static_assert(CountSettings() <= 32);

// Uses the same test as CountSettings, a key that is not empty. So the index cannot pass the end
// of the array, and no null pointer is left in it. The two tests must change together.
constexpr std::array<const OptionRow*, CountSettings()> MakeSettingRows() {
  std::array<const OptionRow*, CountSettings()> rows{};
  size_t n = 0;
  for (const OptionRow& row : kRows)
    if (!row.key.empty()) rows[n++] = &row;
  return rows;
}
// Holds pointers into kRows, not copies, so a row reached from here is the same object as in
// OptionTable.
constexpr auto kSettingRows = MakeSettingRows();

// ------------------------------------------------------------ values
// The choices of a kNumberOf or kWordOf row.
std::vector<std::string_view> Choices(const OptionRow& row) {
  // The views returned point into the table's own text and stay valid after this function returns.
  std::vector<std::string_view> out;
  for (size_t at = 0;;) {
    const size_t bar = row.value.find('|', at);
    // For the last choice bar is npos, and npos - at is still more than what is left, so substr
    // stops at the end of the text. In "6|8|12|24" the last round starts at 7 and yields "24".
    out.push_back(row.value.substr(at, bar - at));
    if (bar == std::string_view::npos) return out;
    at = bar + 1;
  }
}

// Gives "6, 8, 12, 24" for --dpmm, as shown in the error message.
std::string ChoiceList(const OptionRow& row) {
  std::string list;
  for (const std::string_view c : Choices(row)) list.append(list.empty() ? "" : ", ").append(c);
  return list;
}

// The caller decides on quotes: words come quoted, numbers bare.
[[noreturn]] void NotOneOf(const OptionRow& row, const std::string& given) {
  Bad(given + " is not one of " + ChoiceList(row));
}

}  // namespace

// Expects a single command bit. kKavro has no name of its own and, like a combination of bits,
// gives an empty string.
std::string_view CommandName(Command command) {
  switch (command) {
    case kPrint:
      return "print";
    case kFonts:
      return "fonts";
    case kPack:
      return "pack";
    case kView:
      return "view";
    case kServer:
      return "server";
    default:
      return "";
  }
}

// The span covers static storage, so callers may keep pointers to rows for as long as the program
// runs.
std::span<const OptionRow> OptionTable() { return kRows; }

// The rows with a job-file key, in table order.
std::span<const OptionRow* const> SettingRows() { return kSettingRows; }

// Only reads the text; limits and choices are left to CheckValue at the end, so a Parsed filled in
// some other way can be held to the same rules. Throws std::invalid_argument for text that does
// not fit the row.
Parsed ParseValue(const OptionRow& row, std::string_view text) {
  Parsed p;
  switch (row.type) {
    case Type::kFlag:
      // A flag reaching this point is a mistake in the calling code, not in what the user typed,
      // hence the other exception type.
      throw std::logic_error("a flag has no value");
    case Type::kNumber:
    case Type::kNumberOf: {
      int64_t v = 0;
      const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
      // On overflow from_chars still moves end past all the digits, so a number with too many
      // digits counts as whole here while "12mm" does not. A leading blank or "+" is not accepted;
      // a minus sign is, and leaves the refusal to CheckValue.
      const bool whole = !text.empty() && end == text.data() + text.size() &&
                         (ec == std::errc() || ec == std::errc::result_out_of_range);
      // A number beyond 64 bits stops here for kNumber, but for kNumberOf it goes on to the
      // message that lists the choices.
      if (!whole || (ec != std::errc() && row.type == Type::kNumber))
        Bad(std::string("'").append(text).append("' is not a whole number"));
      // A whole number too large to hold is still not one of the choices.
      if (ec != std::errc()) NotOneOf(row, std::string(text));
      p.number = v;
      break;
    }
    case Type::kWordOf:
    case Type::kText:
      p.text = text;
      break;
    case Type::kSize: {
      // "4x6in" becomes 1016 by 1524 tenths of a millimetre. The numbers stay 64 bits wide until
      // CheckTenths has seen them, as ParseSize does not limit them.
      const auto size = ParseSize(text);
      if (!size)
        Bad(std::string("'").append(text).append("' is not WIDTHxLENGTH in millimetres (at most one decimal) or inches (4x6in)"));
      p.size = *size;
      break;
    }
  }
  return CheckValue(row, std::move(p));
}

// Takes its own copy of the value and returns it completed: a word gains its index, a text is
// replaced by what its check returns. Pass the returned Parsed to Store, not the one given.
Parsed CheckValue(const OptionRow& row, Parsed p) {
  switch (row.type) {
    case Type::kFlag:
      break;
    case Type::kNumber:
      // Both ends are included: --copies takes 32767 and refuses 32768. The limits in the table
      // all fit an int, which is why StoreIn can narrow the number afterwards.
      if (p.number < row.lo || p.number > row.hi)
        Bad(std::to_string(p.number) + " is out of range (" + std::to_string(row.lo) + " to " +
            std::to_string(row.hi) + ")");
      break;
    case Type::kNumberOf: {
      // The number is written out again before it is compared, so "08" has become "8" and matches
      // a choice.
      const std::string given = std::to_string(p.number);
      const auto choices = Choices(row);
      if (std::find(choices.begin(), choices.end(), given) == choices.end()) NotOneOf(row, given);
      break;
    }
    case Type::kWordOf: {
      const auto choices = Choices(row);
      const auto it = std::find(choices.begin(), choices.end(), p.text);
      if (it == choices.end()) NotOneOf(row, "'" + p.text + "'");
      // The position among the choices becomes the number that StoreIn casts to Format: "binary"
      // is at 2, which is kBinary. Reordering the words without the enum would silently select
      // another form. An unknown word does not get here, as NotOneOf throws.
      p.number = it - choices.begin();
      break;
    }
    case Type::kText:
      // The static assertion on the table guarantees that a text row has a check to call.
      p.text = row.check(p.text);
      break;
    case Type::kSize:
      // CheckTenths returns an int, so after this both dimensions fit the int pair of the field.
      p.size = {CheckTenths(p.size.first), CheckTenths(p.size.second)};
      break;
  }
  return p;
}

namespace {

// Sets a field of `target` (SettingsSpec or CommandOptions) from `p`; false
// when the field belongs to the other class.
template <typename Target>
bool StoreIn(const OptionRow& row, Parsed& p, Target& target) {
  // The lambda is compiled once for each kind of field the variant can hold. The if constexpr
  // drops the assignment where the field belongs to the other class, as target.*member would not
  // compile there. When the result is false, p is untouched and can be offered to another target.
  return std::visit(
      [&](auto member) {
        using M = decltype(member);
        if constexpr (!std::is_same_v<typename MemberOf<M>::type, Target>) {
          return false;
        } else {
          auto& field = target.*member;
          using F = std::remove_reference_t<decltype(field)>;
          // The branch follows the type of the field, not row.type; FieldFits has made sure that
          // the two agree. Most fields are overwritten, so the last value given wins, but a vector
          // grows by one entry each time, which is how --set repeats. The text is moved out, so
          // p.text is used up afterwards.
          if constexpr (std::is_same_v<F, std::optional<int>> || std::is_same_v<F, int>)
            field = static_cast<int>(p.number);
          else if constexpr (std::is_same_v<F, std::optional<bool>> || std::is_same_v<F, bool>)
            field = p.yes;
          else if constexpr (std::is_same_v<F, std::optional<Format>>)
            field = static_cast<Format>(p.number);
          else if constexpr (std::is_same_v<F, std::optional<std::pair<int, int>>>)
            field = std::pair{static_cast<int>(p.size.first), static_cast<int>(p.size.second)};
          else if constexpr (std::is_same_v<F, std::vector<std::string>>)
            field.push_back(std::move(p.text));
          else
            field = std::move(p.text);
          return true;
        }
      },
      row.field);
}

}  // namespace

void Store(const OptionRow& row, Parsed value, CommandOptions& options) {
  // A field of CommandOptions itself is tried first. If the row is a setting, nothing has been
  // moved out of value yet and it goes into the nested settings.
  if (!StoreIn(row, value, options)) StoreIn(row, value, options.settings);
}

void Store(const OptionRow& row, Parsed value, SettingsSpec& settings) {
  // For callers that handle settings alone: a row such as --fit, whose field is in CommandOptions,
  // ends in an exception instead of being dropped.
  if (!StoreIn(row, value, settings)) throw std::logic_error("not a setting");
}

// Built on the first call and shared from then on. Rows without a default_value, such as size or
// landscape, stay unset in it, so a reader must still expect empty optionals. "rle" becomes index
// 1 and so kRle.
const SettingsSpec& DefaultSettings() {
  static const SettingsSpec defaults = [] {
    SettingsSpec s;
    for (const OptionRow* row : SettingRows())
      if (!row->default_value.empty()) Store(*row, ParseValue(*row, row->default_value), s);
    return s;
  }();
  return defaults;
}

// Fills only the plain int and string fields of CommandOptions for this command. Settings are left
// unset on purpose: a value there would look like a choice and hide the job file's, so their
// defaults come from DefaultSettings instead. Since Store overwrites, call this before storing any
// option that was given.
void SetDefaults(Command command, CommandOptions& options) {
  for (const OptionRow& row : kRows)
    if ((row.commands & command) &&
        (std::holds_alternative<std::string CommandOptions::*>(row.field) ||
         std::holds_alternative<int CommandOptions::*>(row.field)) &&
        !row.default_value.empty())
      Store(row, ParseValue(row, row.default_value), options);
}

// ------------------------------------------------------------ help
namespace {

// The table's texts mark code with backticks for the README; on a terminal they would be noise.
std::string Plain(std::string_view text) {
  std::string out;
  for (const char c : text)
    if (c != '`') out += c;
  return out;
}

// "--dpmm 6|8|12|24", "-o, --output FILE".
std::string Spelling(const OptionRow& row) {
  // The bars between the choices are left as they are; MarkdownTable escapes them where needed.
  std::string s(row.name);
  if (!row.alias.empty()) s.append(", ").append(row.alias);
  if (!row.value.empty()) s.append(" ").append(row.value);
  return s;
}

// The help phrase with the range and the default: "copies of each label (1
// to 32767) [1]".
std::string Summary(const OptionRow& row) {
  std::string s(row.help);
  // Only a kNumber row has a range to show. The choices of the other kinds are already in
  // Spelling.
  if (row.type == Type::kNumber)
    s += " (" + std::to_string(row.lo) + " to " + std::to_string(row.hi) + ")";
  // A default_value is something to type, so it gets backticks, which Plain removes for the
  // terminal. A default_text is a phrase with its own marks and is added unchanged.
  if (!row.default_value.empty()) s.append(" [`").append(row.default_value).append("`]");
  if (!row.default_text.empty()) s.append(" [").append(row.default_text).append("]");
  return s;
}

}  // namespace

std::string HelpText(Command command, std::string_view head) {
  // The summaries start after 24 columns, and lines wrap so as not to pass 80.
  constexpr size_t kIndent = 24, kWidth = 80;
  std::string out(head);
  out += "\n";
  for (const OptionRow& row : kRows) {
    if (!(row.commands & command) || row.hidden) continue;
    std::string line = "  " + Spelling(row);
    // Two blanks must remain before the summary, so a spelling of more than 20 characters gets a
    // line to itself. "--dpmm 6|8|12|24" has 16 and shares its line; "--format hex|rle|binary|lh5"
    // has 27 and does not.
    if (line.size() + 2 > kIndent) {
      out += line + "\n";
      line.clear();
    }
    // Pads a short spelling to the column, or makes a blank indent when the line above was already
    // written out.
    line.resize(kIndent, ' ');
    // The words of the summary, wrapped.
    const std::string text = Plain(Summary(row));
    size_t at = 0;
    bool first = true;
    while (at < text.size()) {
      size_t end = text.find(' ', at);
      if (end == std::string::npos) end = text.size();
      const std::string_view word(text.data() + at, end - at);
      // The indent is part of line.size(), which leaves 56 columns for words. The first word on a
      // line is placed whatever its length; without that test an overlong word would first push
      // out an empty line.
      if (!first && line.size() + 1 + word.size() > kWidth) {
        out += line + "\n";
        line.assign(kIndent, ' ');
        first = true;
      }
      if (!first) line += ' ';
      line += word;
      first = false;
      // Steps over the blank. After the last word this lands beyond the end of the text, which
      // ends the loop.
      at = end + 1;
    }
    out += line + "\n";
  }
  return out;
}

std::string MarkdownTable() {
  // A bar inside a Markdown table cell ends the cell, even between backticks, so "6|8" has to be
  // written "6\|8".
  auto cell = [](std::string_view text) {
    std::string out;
    for (const char c : text) {
      if (c == '|') out += '\\';
      out += c;
    }
    return out;
  };
  // Four columns: each row below has to append exactly four cells, empty ones included, to stay in
  // line.
  std::string out = "| Option | Example | What it does | In a job file |\n|---|---|---|---|\n";
  for (const OptionRow& row : kRows) {
    if (!(row.commands & kPrint) || row.hidden) continue;
    // Unlike HelpText this keeps the backticks and adds the longer explanation after the summary,
    // joined by a full stop; the texts in the table therefore end without one.
    std::string what = Summary(row);
    if (!row.more.empty()) what.append(". ").append(row.more);
    // Stays empty for options that a job file cannot set. The size is marked as a pair because a
    // job file does not write it in the WxL form of the command line.
    std::string key;
    // Appends rather than operator+ chains, which GCC 12 misreads at -O3.
    if (!row.key.empty()) key.append("`").append(row.key).append("`").append(row.type == Type::kSize ? " as `[w, l]`" : "");
    std::string spelling = "`";
    spelling.append(Spelling(row)).append("`");
    // An option that needs a printer on the network has no example to run.
    out.append("| ").append(cell(spelling)).append(" | ");
    if (!row.example.empty()) out.append("`").append(cell(row.example)).append("`");
    out.append(" | ");
    out.append(cell(what)).append(" | ").append(cell(key)).append(" |\n");
  }
  return out;
}

}  // namespace kavro::cli
