// One job that uses everything a label job can: corpus images, rectangles
// and lines, text in device faces (short, and long enough to need a field
// buffer from the engine), a barcode, text in a system font, a pass-through
// escape inside a document and a pass-through document; copies, crop and
// difference on, upright or turned. The fault tests (allocation failures,
// cancels, threads) run it in each output form and read the stream back with
// the printer stand-in.
#pragma once

#include <string>
#include <vector>

#include "printer/kpl.h"
#include "runner.h"

namespace kavro::test {

struct OutputForm {
  const char* name;
  bool binary, compress;
};
inline constexpr OutputForm kOutputForms[] = {
    {"hex", false, false}, {"rle", false, true}, {"binary", true, false}, {"lh5", true, true}};

// The application's own label, sent by the escape and by the pass-through
// document; the printer stand-in reads it as it reads the driver's.
inline constexpr char kOwnLabel[] = "^XA^FO20,20^ADN,36,20^FDown commands^FS^XZ\r\n";

// Text long enough that its field does not fit the driver's stack buffer,
// with characters that the field data must escape.
inline std::string LongDeviceText() {
  std::string s;
  while (s.size() < 200) s += "LOT 42^~ ";
  return s;
}

struct FullJobOptions {
  OutputForm form = kOutputForms[0];
  bool landscape = false;
  std::string corpus_dir;         // where the corpus pages are
  int variant = 0;                // shifts what is drawn, so that jobs differ
  bool system_font_text = true;   // a text item in a system font
  // The label in dots, 0 for the size of the product label (406 x 203);
  // what is drawn is placed in proportion.
  int32_t width = 0, height = 0;
};

inline host::Job FullJob(const FullJobOptions& o) {
  using namespace kavro::host;
  const Pbm product = ReadPbm(o.corpus_dir + "/product-2x1-203.pbm");
  const Pbm asset = ReadPbm(o.corpus_dir + "/asset-100x50-203.pbm");
  Job job;
  LabelSettings& s = job.settings;
  s.binary_output = o.form.binary;
  s.compress = o.form.compress;
  s.orientation = o.landscape ? 2 : 1;
  s.crop = true;
  s.delta = true;
  s.copies = static_cast<int16_t>(2 + o.variant % 3);
  const int32_t w = o.width ? o.width : product.width, h = o.height ? o.height : product.height;
  s.SizeToImage(w, h);
  // Positions and sizes are given on the product label and scaled to this one.
  auto X = [&](int32_t x) { return x * w / product.width; };
  auto Y = [&](int32_t y) { return y * h / product.height; };
  const int32_t shift = 4 * o.variant;

  Page first;
  first.ops.emplace_back(Image{product, shift, 0});
  first.ops.emplace_back(Rect{{X(10 + shift), Y(10), X(120), Y(60)}, false, 2});
  first.ops.emplace_back(Line{{0, 0}, {X(150), Y(90 + shift)}, 1});
  first.ops.emplace_back(Text{"SHIP " + std::to_string(o.variant), "Kavro Font D", 36, X(20 + shift), Y(100)});
  first.ops.emplace_back(Text{"KV-" + std::to_string(1000 + o.variant), "KV 128B 10mil", 60, X(200), Y(120)});
  first.ops.emplace_back(Text{LongDeviceText(), "Kavro Font A", 27, 0, Y(170)});
  if (o.system_font_text)
    first.ops.emplace_back(Text{"Dock " + std::to_string(o.variant), "DejaVu Sans", 24, X(250), Y(10)});
  Page second;  // drawn as the difference from the first
  second.ops.emplace_back(Image{asset, 0, shift});
  second.ops.emplace_back(Rect{{X(100), Y(40 + shift), X(180), Y(140)}, true, 1});
  second.ops.emplace_back(Text{"PAGE 2", "Kavro OCR-B", 28, X(30 + shift), Y(20)});
  Page escape;  // the application's commands in place of the page
  escape.ops.emplace_back(PassThrough{kOwnLabel});
  Page blank;  // nothing drawn: cropped to its blank row
  Page last;
  last.ops.emplace_back(Image{product, 0, 0});
  last.ops.emplace_back(Text{"END", "Kavro Font B", 33, X(300), Y(150)});

  Document labels{"Parts labels", {first, second, escape, blank, last}, {}};
  Document pass{"KPL PASSTHROUGH", {Page{{PassThrough{kOwnLabel}}}}, {}};
  Document again{"Reprint", {last}, {}};
  job.documents = {labels, pass, again};
  return job;
}

// The stream as the printer stand-in reads it, on the job's label.
inline printer::Interpretation ReadBack(const std::string& stream, const host::LabelSettings& s) {
  printer::ViewOptions view;
  view.dpmm = s.dots_per_mm;
  view.size = std::pair{int32_t(s.label_width), int32_t(s.label_length)};
  return printer::InterpretAll({reinterpret_cast<const uint8_t*>(stream.data()), stream.size()}, view);
}

// Every warning of a reading, one a line, "" when there is none.
inline std::string AllWarnings(const printer::Interpretation& r) {
  std::string out;
  auto add = [&out](const printer::Warning& w) {
    out += w.command + " at " + std::to_string(w.offset) + ": " + w.what + "\n";
  };
  for (const printer::Warning& w : r.warnings) add(w);
  for (const printer::Label& l : r.labels)
    for (const printer::Warning& w : l.warnings) add(w);
  return out;
}

}  // namespace kavro::test
