// Job files: a JSON description of documents, pages and what is drawn on
// them, checked strictly (unknown keys, wrong types and out-of-range values
// are errors that point at FILE:LINE:COL).
#pragma once

#include <array>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "runner.h"
#include "settings.h"

namespace kavro::cli {

// An input iterator over the text that remembers the last character read,
// which is how the SAX events learn where they are.
struct TrackingIterator {
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = char;
  const char* p = nullptr;
  const char** last = nullptr;
  char operator*() const {
    *last = p;
    return *p;
  }
  TrackingIterator& operator++() {
    ++p;
    return *this;
  }
  TrackingIterator operator++(int) {
    TrackingIterator t = *this;
    ++p;
    return t;
  }
  bool operator==(const TrackingIterator& o) const { return p == o.p; }
};

// The job file's name and text, which turn byte offsets into lines and
// columns when an error is reported.
struct JobSource {
  std::string file;
  std::string_view text;  // not owned
};

// A place in a job file, for error lines: a byte offset into its source.
// Valid while the JobSpec it came from and the text it was read from live.
struct Where {
  const JobSource* source = nullptr;
  size_t offset = 0;
  std::string str() const;  // FILE:LINE:COL, the line and column counted from 1
};

// A length as written in a job file: a number of dots, or a string with a
// unit ("12.5mm", "0.5in", "9pt") kept in thousandths of that unit until the
// printer's resolution is known.
struct Length {
  enum Unit : uint8_t { kDots, kMm, kIn, kPt };
  int64_t value = 0;  // dots, or thousandths of the unit
  Unit unit = kDots;
  // In dots at `dots_per_mm`, rounded to the nearest dot.
  int32_t Dots(int dots_per_mm) const;
};

// An image file drawn at x, y; the path as written, relative to the job file.
// With a width or a height it is scaled to that size, proportions kept when
// only one is given (both are the upright image's, before any turn). A
// rotated image (clockwise, in degrees) keeps its top left corner at x, y.
struct ImageItem {
  std::string path;
  Length x, y;
  Length width, height;  // 0: not given
  int16_t rotate = 0;
  Where where;  // the path's place
  size_t width_at = 0, height_at = 0;  // where the width and height are, for errors
};

// Text at x, y (the top left of its box) in a face of height dots: a device
// face becomes a field, any other face is rendered by the engine.
struct TextItem {
  std::string text;
  std::string font;
  Length height, x, y;
  Length width;  // 0: one line unless the text breaks it
  host::TextAlign align = host::TextAlign::kLeft;
  int32_t max_lines = 0;  // 0: as many as it takes
  Where where;  // the item's place
};

// A rectangle with a length in units: x, y, width, height and line width.
// (A rectangle in dots is kept as the host::Rect it draws.)
struct RectItem {
  Length x, y, width, height, line;
  bool filled = false;
  bool turned = false;  // rotated a quarter turn: width and height swap
};

// A barcode at x, y: there the top left of the bars of an upright 1-D
// symbol (a printer field), else of the picture libzint draws, quiet zones
// included. Its narrow bar or module is `module` dots, its bars `height`.
// The data is checked for the symbology when the job is read; EAN-13 and
// UPC-A data hold the digits without their check digit.
struct BarcodeItem {
  enum Kind : uint8_t { kCode128, kCode39, kEan13, kUpcA, kPostnet, kQr, kDataMatrix, kPdf417, kGs1_128 };
  Kind kind = kCode128;
  std::string data;
  Length x, y, module, height;
  bool module_given = false, height_given = false;
  bool text = true;  // the human-readable line, where the symbology has one
  int16_t ratio = 3;  // Code 39's wide-to-narrow ratio
  int16_t rotate = 0;
  Where where;  // the item's place
};

using Item = std::variant<ImageItem, host::Rect, TextItem, host::PassThrough, RectItem, BarcodeItem>;

// Every item of a job in file order; each page is a run of it. A rectangle
// is kept in its 24-byte entry, any other item in its kind's own table with
// the entry holding its index, so that the many small items do not each take
// the room of the largest kind. The tables grow in fixed-size segments and
// never copy themselves.
class ItemStore {
 public:
  // An item and the offset of its place in the job file.
  void push_back(Item item, size_t at);
  size_t size() const { return entries_.size(); }
  Item operator[](size_t i) const;
  size_t offset(size_t i) const { return entries_[i].at; }

 private:
  // Elements in segments of kSegment; the first grows as a vector does, so
  // that a small job stays small.
  template <typename T>
  class Segmented {
   public:
    static constexpr size_t kSegment = 4096;
    void push_back(T v) {
      if (segments_.empty() || segments_.back().size() == kSegment) {
        segments_.emplace_back();
        if (segments_.size() > 1) segments_.back().reserve(kSegment);
      }
      segments_.back().push_back(std::move(v));
      ++size_;
    }
    size_t size() const { return size_; }
    const T& operator[](size_t i) const { return segments_[i / kSegment][i % kSegment]; }

   private:
    std::vector<std::vector<T>> segments_;
    size_t size_ = 0;
  };
  // One item: a rectangle itself, or the place of the item in its table;
  // and where it is in the job file (which is at most 256 MiB).
  struct Entry {
    int32_t value[4];  // a rectangle's left, top, right and bottom; else value[0] is the place
    uint32_t at;       // the item's offset in the job file
    uint16_t line;     // a rectangle's line width (at most 10000)
    uint8_t kind;      // the item's index in Item
    bool filled;       // a rectangle's
  };
  static_assert(sizeof(Entry) == 24);

  Segmented<Entry> entries_;
  Segmented<ImageItem> images_;
  Segmented<TextItem> texts_;
  Segmented<host::PassThrough> passes_;
  Segmented<RectItem> rects_;
  Segmented<BarcodeItem> barcodes_;
};

// A page's items: a run of its job's ItemStore, which must outlive it.
// Iterating gives every item as an Item value.
class ItemList {
 public:
  class Iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = Item;
    using difference_type = std::ptrdiff_t;
    using reference = Item;
    using pointer = void;
    Iterator(const ItemStore* store, size_t at) : store_(store), at_(at) {}
    Item operator*() const { return (*store_)[at_]; }
    // The offset of the item's place in the job file.
    size_t offset() const { return store_->offset(at_); }
    Iterator& operator++() {
      ++at_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator was = *this;
      ++at_;
      return was;
    }
    bool operator==(const Iterator& o) const { return at_ == o.at_; }

   private:
    const ItemStore* store_;
    size_t at_;  // in the store
  };

  ItemList() = default;
  ItemList(const ItemStore* store, size_t first, size_t count) : store_(store), first_(first), count_(count) {}
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  Iterator begin() const { return {store_, first_}; }
  Iterator end() const { return {store_, first_ + count_}; }

 private:
  const ItemStore* store_ = nullptr;
  size_t first_ = 0, count_ = 0;
};

struct PageSpec {
  ItemList items;
};

struct DocSpec {
  std::string name;
  bool named = false;  // the job file gave the name
  std::vector<PageSpec> pages;
  std::optional<host::CancelPoint> cancel;
};

struct JobSpec {
  SettingsSpec settings;
  std::vector<DocSpec> documents;
  bool several_documents = false;           // the "documents" form
  std::shared_ptr<const JobSource> source;  // what the items' Where values point at
  std::shared_ptr<const ItemStore> items;   // what the pages' item lists are runs of
};

// The deepest nesting of arrays and objects a job file may have; deeper
// input is refused before it costs anything.
inline constexpr size_t kMaxJobDepth = 64;

// Parses and checks a job file's text; `file` names it in errors and the
// documents it does not name. The text must outlive the result (its Where
// values point into it). Throws Error.
JobSpec ParseJob(std::string_view text, const std::string& file, const std::string& default_name);

// The same with variables: every "{{name}}" in the job's strings takes its
// value from `variables` or from the job's "counters", and with a CSV file
// the job is made once for each of its rows, the pages of each row following
// those of the row before. Throws Error, naming the row at fault.
struct VariableInput;
JobSpec ParseJob(std::string_view text, const std::string& file, const std::string& default_name,
                 const VariableInput& variables);

}  // namespace kavro::cli
