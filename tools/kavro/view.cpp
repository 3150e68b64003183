// kavro view: a KPL stream read as the printer reads it. One summary line a
// label on standard output, the warnings on standard error, and with -o the
// labels as PNG images.
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "cli.h"
#include "commands.h"
#include "printer/kpl.h"
#include "printer/png.h"

namespace kavro::cli {
namespace {

constexpr char kHead[] =
    "usage: kavro view [options] STREAM\n"
    "Reads a KPL label stream (- for standard input) as the printer reads it and\n"
    "prints one line for each label; with -o, writes the labels as PNG images,\n"
    "one dot a pixel. A printer prints what it can: the stream's faults are\n"
    "warnings.\n";

// Streams larger than this are refused before they fill memory.
constexpr size_t kMaxStreamBytes = size_t{1} << 30;

// Only exactly 1 takes `one`; zero is plural, "0 warnings".
std::string Plural(long n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string WarningLine(const std::string& stream, const printer::Warning& w) {
  return "kavro: warning: " + stream + ":" + std::to_string(w.offset) + ": " +
         (w.command.empty() ? "" : w.command + ": ") + w.what + "\n";
}

// Three digits at least, more when needed: 7 gives label-007.png and 1000 gives label-1000.png.
// Even a 20-digit number fits the buffer, with 31 bytes including the final null.
std::string ImageName(size_t number) {
  char name[32];
  std::snprintf(name, sizeof name, "label-%03zu.png", number);
  return name;
}

}  // namespace

// Makes missing parent folders too, and a folder that already exists is no error. The second test
// catches a path that exists as something else when no error code was set.
void MakeFolder(const std::string& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec || !std::filesystem::is_directory(dir))
    throw Error(dir, "cannot make the folder: " + (ec ? ec.message() : std::string("not a folder")));
}

// Interprets the stream once, or twice when `strict`, and returns the number of labels. An empty
// `dir` means no images.
size_t ViewStream(std::span<const uint8_t> stream, const std::string& name, const printer::ViewOptions& options,
                  const std::string& dir, bool strict, std::FILE* lines) {
  if (strict) {
    // Warnings are errors: found before anything is written.
    std::optional<printer::Warning> first;
    // Warnings come by two ways, with their label or on their own, and both lead here; the first
    // one delivered is kept. The error below reads `first` whenever the summary counts a warning,
    // so each counted warning has to reach this.
    auto note = [&](const printer::Warning& w) {
      if (!first) first = w;
    };
    const printer::StreamSummary s = printer::Interpret(
        stream, options, [&](const printer::Label& l) { for (const auto& w : l.warnings) note(w); }, note);
    if (s.warnings) {
      // The first warning is told in full and the others only counted: three warnings end in "(and
      // 2 more warnings)".
      const size_t more = s.warnings - 1;
      throw Error(name + ":" + std::to_string(first->offset),
                  (first->command.empty() ? "" : first->command + ": ") + first->what +
                      (more ? " (and " + Plural(long(more), "more warning", "more warnings") + ")" : ""));
    }
  }
  if (!dir.empty()) MakeFolder(dir);
  // A label no PNG image can hold is not written; the ones after it are.
  size_t unwritten = 0;
  const printer::StreamSummary s = printer::Interpret(
      stream, options,
      [&](const printer::Label& label) {
        for (const printer::Warning& w : label.warnings) std::fputs(WarningLine(name, w).c_str(), stderr);
        if (!dir.empty() && !printer::FitsPng(label.image)) {
          std::fprintf(stderr, "kavro: %s: label %zu: %d x %d dots is larger than a PNG image takes (%d dots a side): "
                       "no image written\n", name.c_str(), label.number, label.image.width, label.image.height,
                       int(printer::kMaxPngSide));
          ++unwritten;
        } else if (!dir.empty()) {
          const std::string path = (std::filesystem::path(dir) / ImageName(label.number)).string();
          // A failed write ends the whole run, unlike a label too large for PNG, which is only
          // counted. The label's summary line comes after this, so it is not printed for a failed
          // write.
          try {
            printer::WritePng(label.image, path);
          } catch (const std::runtime_error& e) {
            throw Error("", e.what());
          }
        }
        std::fprintf(lines, "label %zu: %d x %d dots, %s, %s, %s, %s\n", label.number, label.image.width,
                    label.image.height, Plural(label.fields, "field", "fields").c_str(),
                    Plural(label.graphics, "graphic", "graphics").c_str(),
                    Plural(label.copies, "copy", "copies").c_str(),
                    Plural(long(label.warnings.size()), "warning", "warnings").c_str());
      },
      [&](const printer::Warning& w) { std::fputs(WarningLine(name, w).c_str(), stderr); });
  // Flushed before the throw below, so that the finished summary lines are out ahead of the error.
  std::fflush(lines);
  // Raised only after the whole stream, so one oversized label makes the command fail without
  // costing the others their images.
  if (unwritten)
    throw Error(name, Plural(long(unwritten), "label was", "labels were") + " too large for an image; the others are in " + dir);
  return s.labels;
}

int View(std::span<char* const> args) {
  const CommandOptions opt = ParseCommandLine(kView, args);
  // Comes before the operand check, so that --help works without a STREAM.
  if (opt.help) {
    std::fputs(HelpText(kView, kHead).c_str(), stdout);
    return 0;
  }
  if (opt.operands.size() != 1) throw Usage("view", "expected one STREAM (try '" + HelpHint(kView) + "')");
  const std::string& in = opt.operands.front();
  const std::string data = ReadInput(in, kMaxStreamBytes);
  printer::ViewOptions options;
  // The default is dereferenced unchecked, so the option table must keep a default_value for dpmm.
  options.dpmm = opt.settings.dpmm.value_or(*DefaultSettings().dpmm);
  if (opt.label_size) options.size = *opt.label_size;
  // The span only points into `data`, which lives until the call returns.
  ViewStream({reinterpret_cast<const uint8_t*>(data.data()), data.size()}, in == "-" ? "stdin" : in, options,
             opt.image_dir.value_or(""), opt.strict, stdout);
  return 0;
}

}  // namespace kavro::cli
