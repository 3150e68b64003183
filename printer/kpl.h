// The KPL interpreter of the printer stand-in: a label stream in, the label
// images the printer would print out, one label at a time.
//
// What it does is what the driver relies on the printer doing:
//   - "^XA" ... "^XZ" is one label; "^PQ" its copy count.
//   - Fields: "^FO"/"^FT" origins, "^FV"/"^FD" data, "^FS" end, "^FX"
//     comments; text "^A" and barcodes "^BY" "^B3" "^BC" "^BE" "^BU" "^BZ"
//     "^BS", drawn by DrawText and DrawBarcode.
//   - Graphics: "~DG" stores a graphic (hexadecimal rows, plain or
//     compressed) that "^IM" prints at the field origin; "^GFA" (hexadecimal),
//     "^GFB" (binary) and "^GFC" (a one-member lh5 archive) print one.
//   - Image memory: after a label that ends under "^MCN" its image stays
//     and the next label is drawn into it; "^MCY" clears it after the label.
//     Under "^LRY" every field is printed reversed: its black dots invert
//     what lies under them.
//   - "~CC" "~CD" "~CT" (and their "^" forms) change the command, delimiter
//     and control characters, also in the middle of field data.
//
// Bad streams are normal input: a command that cannot be read gives a
// warning (its name and byte offset) and interpretation goes on with the next
// command. Sizes are checked before anything is allocated, against the
// bounds in ViewOptions. Nothing here throws on any input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "bitmap.h"

namespace kavro::printer {

struct Warning {
  std::string command;  // the command at fault as "^GFB", "~DG"; "" for the stream itself
  size_t offset = 0;    // where the command starts in the stream, in bytes from 0
  std::string what;
};

struct ViewOptions {
  int dpmm = 8;  // dots per millimetre, for `size`
  // The label's width and length in tenths of a millimetre: the canvas of
  // every label is then that many dots, and ink beyond it is lost. Without
  // it a label's canvas is the smallest that holds everything the label
  // draws, from 0,0.
  std::optional<std::pair<int32_t, int32_t>> size;

  // Bounds, so that no stream can take unbounded memory.
  uint64_t max_canvas_dots = uint64_t{1} << 28;       // a label's canvas, width x height
  size_t max_graphic_bytes = size_t{64} << 20;        // one graphic field, and all stored graphics together
  size_t max_field_data = 4096;                       // field data of a text or barcode field, in bytes
  size_t max_warnings = 100;                          // per label (and outside labels), then one line saying so
};

// A text or barcode field as the label received it.
struct FieldRecord {
  std::string command;  // what chose its kind: "^AD", "^BC"
  size_t offset = 0;    // where that command starts
  int32_t x = 0, y = 0; // its origin ("^FO" top left, "^FT" baseline)
  std::string data;     // the field data, role changes undone
  bool drawn = false;   // it made ink (DrawText or DrawBarcode drew it)
};

struct Label {
  size_t number = 0;  // 1 for the first label printed, ...
  size_t offset = 0;  // of its "^XA"
  Bitmap image;       // 1 = black
  int copies = 1;
  int fields = 0;    // text and barcode fields drawn
  int graphics = 0;  // graphic fields drawn ("^GF", "^IM")
  std::vector<FieldRecord> records;  // every text and barcode field, in order
  std::vector<Warning> warnings;
};

struct StreamSummary {
  size_t labels = 0;         // labels printed (given to the label callback)
  // Labels with no field at all, such as the reset label "^XA^MCY^LRN^XZ":
  // they only set the printer's state, and make no image.
  size_t settings_only = 0;
  size_t warnings = 0;       // every warning, in labels and outside them
};

// Told each printed label (one with a field, drawn or not) as its "^XZ", or
// the end of the stream, is reached. The label is gone when the callback
// returns (its image's memory serves the next label): copy what is kept.
using LabelCallback = std::function<void(const Label& label)>;
// Told each warning that belongs to no printed label: those outside labels
// and those of labels that drew nothing, in stream order.
using WarningCallback = std::function<void(const Warning& warning)>;

// Interprets the whole stream. Only the label being drawn is held, with the
// image kept from the label before and the stored graphics. An exception
// thrown by a callback ends the interpretation and reaches the caller.
StreamSummary Interpret(std::span<const uint8_t> stream, const ViewOptions& options, const LabelCallback& on_label,
                        const WarningCallback& on_warning = {});

// The same, collected: the printed labels, and the warnings of no printed label.
struct Interpretation {
  std::vector<Label> labels;
  std::vector<Warning> warnings;
  StreamSummary summary;
};
Interpretation InterpretAll(std::span<const uint8_t> stream, const ViewOptions& options);

}  // namespace kavro::printer
