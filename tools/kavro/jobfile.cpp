// The job file reader. One SAX pass over the text builds the JobSpec as the
// events arrive, with no document tree in between, so memory follows what the
// job draws rather than the shape of its text. Each event learns its byte
// offset from the tracking iterator; an offset becomes LINE:COL only when an
// error is reported.
//
// The reader stops at the first problem it meets in reading order: a syntax
// error, a duplicate or unknown key, a value of the wrong type or out of
// range, or nesting deeper than kMaxJobDepth. Checks that need a whole object
// (a missing key, a cancel point against the document's page count) run when
// it closes. An item is gathered whole and then checked as one, since the
// keys it may have depend on its kind, which may come last; what an item
// holds that no check reads (the contents of a nested value, an unknown key's
// value) is skipped, keeping only its place.
#include "jobfile.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>

#include "barcode_item.h"
#include "cli.h"
#include "settings_table.h"
#include "variables.h"

namespace kavro::cli {
namespace {

using nlohmann::json;

// Coordinates and lengths beyond this are refused rather than clipped, so
// that no sum of them can overflow.
constexpr int64_t kCoordLimit = 1'000'000;

// The longest side an image item may be scaled to, in dots.
constexpr int64_t kMaxImageSide = 100'000;

constexpr char kRectShape[] = "rect must be [x, y, width, height] in dots";
constexpr char kItemKinds[] =
    "an item must have exactly one of \"image\", \"rect\", \"text\", \"barcode\", \"passthrough\"";

// A value as far as the checks need it: a scalar with its content, or only
// the kind and place of an array or object.
struct Value {
  enum class Type : uint8_t { kNull, kBool, kInteger, kUnsigned, kFloat, kString, kArray, kObject };
  Type type = Type::kNull;
  bool boolean = false;
  int64_t integer = 0;            // kInteger
  uint64_t unsigned_integer = 0;  // kUnsigned: a whole number of 0 or more
  double real = 0;                // kFloat
  std::string string;
  size_t at = 0;  // offset of its first character

  bool whole() const { return type == Type::kInteger || type == Type::kUnsigned; }
  bool number() const { return whole() || type == Type::kFloat; }
  double as_double() const {
    return type == Type::kInteger ? static_cast<double>(integer)
           : type == Type::kUnsigned ? static_cast<double>(unsigned_integer)
                                     : real;
  }
};

Value Container(bool array, size_t at) {
  Value v;
  v.type = array ? Value::Type::kArray : Value::Type::kObject;
  v.at = at;
  return v;
}

// The value checks, each throwing Error at the value's place.
class Checks {
 public:
  explicit Checks(const JobSource& source) : source_(source) {}

  Where At(size_t offset) const { return Where{&source_, offset}; }
  [[noreturn]] void Fail(size_t offset, const std::string& what) const { throw Error(At(offset).str(), what); }

  int64_t Integer(const Value& v, int64_t lo, int64_t hi, const std::string& what) const {
    if (!v.whole()) Fail(v.at, what + " must be a whole number");
    if (v.type == Value::Type::kUnsigned && v.unsigned_integer > uint64_t(INT64_MAX))
      Fail(v.at, what + " is out of range");
    const int64_t n = v.type == Value::Type::kUnsigned ? static_cast<int64_t>(v.unsigned_integer) : v.integer;
    if (n < lo || n > hi)
      Fail(v.at, what + " is out of range (" + std::to_string(lo) + " to " + std::to_string(hi) + ")");
    return n;
  }
  bool Bool(const Value& v, const std::string& what) const {
    if (v.type != Value::Type::kBool) Fail(v.at, what + " must be true or false");
    return v.boolean;
  }
  std::string String(Value& v, const std::string& what) const {
    if (v.type != Value::Type::kString) Fail(v.at, what + " must be a string");
    return std::move(v.string);
  }
  // Runs a settings checker, placing its complaint at the value.
  template <typename F>
  auto Check(const Value& v, const std::string& what, F&& f) const {
    try {
      return f();
    } catch (const std::invalid_argument& e) {
      Fail(v.at, what + ": " + e.what());
    }
  }

 private:
  const JobSource& source_;
};

// The characters of a string as bytes, each below 256. The JSON parser has
// refused ill-formed UTF-8 already; a string that is anyway is refused here.
std::string Bytes(const Checks& c, size_t at, const std::string& s) {
  std::string out;
  for (std::string_view rest = s; !rest.empty();) {
    const host::Utf8Char ch = host::DecodeUtf8Char(rest);
    if (!ch.ok) c.Fail(at, "passthrough is not valid UTF-8");
    if (ch.cp > 0xFF) c.Fail(at, "passthrough characters must be below 256 (each is sent as one byte)");
    out.push_back(static_cast<char>(ch.cp));
    rest.remove_prefix(ch.size);
  }
  return out;
}

// The keys of each kind of object, in the order of their bits in Frame::seen.
enum TopKey { kSettings, kPages, kDocuments, kCounters };
constexpr std::string_view kTopKeys[] = {"settings", "pages", "documents", "counters"};
// The keys of "settings" are those of the option table's settings rows, a
// key's number being its row's place among them.
const std::vector<std::string_view>& SettingKeys() {
  static const std::vector<std::string_view> keys = [] {
    std::vector<std::string_view> k;
    for (const OptionRow* row : SettingRows()) k.push_back(row->key);
    return k;
  }();
  return keys;
}
const OptionRow& SettingRow(int key) { return *SettingRows()[static_cast<size_t>(key)]; }
std::string SizeShape(const OptionRow& row) {
  return std::string(row.key) + " must be [width, length] in millimetres";
}
constexpr std::string_view kPageKeys[] = {"items"};
enum DocumentKey { kName, kDocPages, kCancelAt };
constexpr std::string_view kDocumentKeys[] = {"name", "pages", "cancel_at"};
enum CancelKey { kCancelPage, kCancelCheck };
constexpr std::string_view kCancelKeys[] = {"page", "check"};
// Every key some kind of item has; each kind allows a subset.
enum ItemKey {
  kImage, kRect, kText, kPassthrough, kX, kY, kFill, kLine, kFont, kHeight,
  kBarcode, kData, kModule, kRatio, kRotate, kAlign, kWidth, kMaxLines, kItemKeys
};
constexpr std::string_view kItemKeyNames[kItemKeys] = {
    "image", "rect", "text", "passthrough", "x", "y", "fill", "line", "font", "height",
    "barcode", "data", "module", "ratio", "rotate", "align", "width", "max_lines"};

constexpr uint32_t Bit(int key) { return uint32_t{1} << key; }

// What an open array or object is in the job.
enum class Role : uint8_t {
  kTop, kSettings, kSize, kPages, kPage, kItems, kItem, kRect, kDocuments, kDocument, kCancel,
  kSkip,  // contents that no check reads
};

struct Frame {
  Role role;
  size_t at;          // offset of its '[' or '{'
  uint32_t seen = 0;  // objects: the known keys met so far, one bit each
  int key = -1;       // objects: the key whose value comes next, -1 when unknown
  size_t count = 0;   // arrays: elements so far
};

// An item as gathered before it is checked.
struct ItemDraft {
  size_t at = 0;
  uint32_t seen = 0;                       // the keys given, one bit each
  std::array<Value, kItemKeys> value;      // by key
  std::array<size_t, kItemKeys> key_at{};  // where each key is
  std::array<Value, 4> rect;               // the first elements of an array "rect"
  size_t rect_count = 0;                   // all its elements
  // The first, in sorted order, of the keys that no kind of item has.
  std::optional<std::string> stray;
  size_t stray_at = 0;
};

// A document's cancel_at, checked once its pages are known.
struct CancelDraft {
  bool given = false;
  size_t at = 0;
  uint32_t seen = 0;
  Value page, check;
};

// The SAX handler that builds the job.
class JobReader {
 public:
  JobReader(const JobSource& source, const char* const* last, const std::string& default_name,
            const Variables* vars, std::shared_ptr<ItemStore> items)
      : source_(source), c_(source), last_(last), default_name_(default_name), vars_(vars), items_(std::move(items)) {
    frames_.reserve(kMaxJobDepth);
  }

  JobSpec Take() {
    job_.items = std::move(items_);
    return std::move(job_);
  }

  bool null() { return Scalar(Literal(), [](Value&) {}); }
  bool boolean(bool b) {
    return Scalar(Literal(), [&](Value& v) {
      v.type = Value::Type::kBool;
      v.boolean = b;
    });
  }
  bool number_integer(json::number_integer_t n) {
    return Scalar(Number(), [&](Value& v) {
      v.type = Value::Type::kInteger;
      v.integer = n;
    });
  }
  bool number_unsigned(json::number_unsigned_t n) {
    return Scalar(Number(), [&](Value& v) {
      v.type = Value::Type::kUnsigned;
      v.unsigned_integer = n;
    });
  }
  bool number_float(json::number_float_t n, const std::string&) {
    return Scalar(Number(), [&](Value& v) {
      v.type = Value::Type::kFloat;
      v.real = n;
    });
  }
  bool string(std::string& s) {
    return Scalar(StringStart(), [&](Value& v) {
      v.type = Value::Type::kString;
      v.string = std::move(s);
      if (vars_)
        if (auto bad = vars_->Expand(v.string, source_.text, v.at)) c_.Fail(bad->offset, bad->what);
    });
  }
  bool binary(json::binary_t&) { return Scalar(Here(), [](Value&) {}); }
  bool start_object(size_t) { return Open(false); }
  bool start_array(size_t) { return Open(true); }
  bool end_object() { return Close(); }
  bool end_array() { return Close(); }
  bool key(std::string& k) { return Key(k, StringStart()); }
  bool parse_error(size_t position, const std::string&, const nlohmann::detail::exception& ex) {
    // Keep nlohmann's explanation without its prefix and its own position.
    std::string what = ex.what();
    if (const size_t colon = what.find(": ", what.find("column")); colon != std::string::npos)
      what = what.substr(colon + 2);
    c_.Fail(position ? position - 1 : 0, what);
  }

 private:
  // ---------------------------------------------------------------- places
  size_t Here() const { return static_cast<size_t>(*last_ - source_.text.data()); }
  // The last character read ends the token, except after a number, where
  // the parser has read one character past it.
  size_t StringStart() const {
    const std::string_view text = source_.text;
    size_t i = Here();  // the closing quote
    while (i > 0) {
      --i;
      if (text[i] != '"') continue;
      size_t slashes = 0;
      while (i > slashes && text[i - 1 - slashes] == '\\') ++slashes;
      if (slashes % 2 == 0) return i;
    }
    return i;
  }
  size_t Number() const {
    const std::string_view text = source_.text;
    auto numeric = [](char c) {
      return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
    };
    size_t i = Here();
    if (!numeric(text[i]) && i > 0) --i;
    while (i > 0 && numeric(text[i - 1])) --i;
    return i;
  }
  size_t Literal() const {
    const std::string_view text = source_.text;
    size_t i = Here();
    while (i > 0 && text[i - 1] >= 'a' && text[i - 1] <= 'z') --i;
    return i;
  }

  DocSpec& Doc() { return job_.documents.back(); }

  // ---------------------------------------------------------------- events
  // A scalar at `at`, filled in by `fill`.
  template <typename Fill>
  bool Scalar(size_t at, Fill&& fill) {
    if (frames_.empty()) c_.Fail(at, "the job must be an object");
    Frame& f = frames_.back();
    ++f.count;
    if (f.role == Role::kSkip || (f.role == Role::kItem && f.key < 0)) return true;
    if (f.role == Role::kRect && f.count > item_.rect.size()) return true;
    Value& v = Slot(f);
    v = Value{};
    v.at = at;
    fill(v);
    Use(f, v);
    return true;
  }

  // Where a scalar or a container's summary is kept while its object or
  // array is open; the scratch value for those used at once.
  Value& Slot(const Frame& f) {
    switch (f.role) {
      case Role::kItem:
        return item_.value[static_cast<size_t>(f.key)];
      case Role::kRect:
        return item_.rect[f.count - 1];
      case Role::kSize:
        return f.count <= size_.size() ? size_[f.count - 1] : scratch_;
      case Role::kCancel:
        return f.key == kCancelPage ? cancel_.page : cancel_.check;
      default:
        return scratch_;
    }
  }

  // Checks or keeps a value as soon as it is complete (for a container: as
  // soon as it opens, since only its kind and place matter here).
  void Use(const Frame& f, Value& v) {
    switch (f.role) {
      case Role::kTop:
        c_.Fail(v.at, f.key == kSettings  ? "settings must be an object"
                      : f.key == kPages     ? "pages must be an array"
                      : f.key == kCounters  ? "counters must be an object"
                                            : "documents must be an array");
      case Role::kSettings:
        Setting(f.key, v);
        return;
      case Role::kSize:
        if (f.count > 2 || !v.number()) c_.Fail(f.at, SizeShape(*size_row_));
        return;
      case Role::kPages:
        c_.Fail(v.at, "a page must be an object");
      case Role::kPage:
        c_.Fail(v.at, "items must be an array");
      case Role::kItems:
        c_.Fail(v.at, "an item must be an object");
      case Role::kDocuments:
        c_.Fail(v.at, "a document must be an object");
      case Role::kDocument:
        if (f.key == kName) {
          Doc().name = c_.String(v, "name");
          Doc().named = true;
          if (Doc().name.find('\0') != std::string::npos) c_.Fail(v.at, "name contains a NUL character");
          return;
        }
        c_.Fail(v.at, f.key == kDocPages ? "pages must be an array" : "cancel_at must be an object");
      case Role::kItem:
      case Role::kRect:
      case Role::kCancel:
      case Role::kSkip:
        return;  // kept for the check at the close
    }
  }

  bool Open(bool array) {
    const size_t at = Here();
    if (frames_.size() >= kMaxJobDepth)
      c_.Fail(at, "arrays and objects nested deeper than " + std::to_string(kMaxJobDepth) + " levels");
    if (frames_.empty()) {
      if (array) c_.Fail(at, "the job must be an object");
      frames_.push_back({Role::kTop, at});
      return true;
    }
    Frame& f = frames_.back();
    ++f.count;
    const Role role = Inner(f, array, at);
    frames_.push_back({role, at});
    return true;
  }

  // Reports an array or object where `f` wants a scalar, or the other kind
  // of container.
  [[noreturn]] void Fail(const Frame& f, bool array, size_t at) {
    Value v = Container(array, at);
    Use(f, v);
    c_.Fail(at, "unexpected value");  // not reached: Use has failed
  }

  // The role of an array or object opening inside `f`, or the error for a
  // value that must not be one.
  Role Inner(Frame& f, bool array, size_t at) {
    auto want = [&](bool want_array, Role role) {
      if (array != want_array) Fail(f, array, at);
      return role;
    };
    switch (f.role) {
      case Role::kTop:
        if (f.key == kSettings) return want(false, Role::kSettings);
        if (f.key == kCounters) return want(false, Role::kSkip);  // read ahead by FindCounters
        if (f.key == kPages) {
          want(true, Role::kPages);
          job_.documents.push_back(DocSpec{default_name_, false, {}, std::nullopt});
          return Role::kPages;
        }
        want(true, Role::kDocuments);
        job_.several_documents = true;
        documents_at_ = at;
        return Role::kDocuments;
      case Role::kSettings:
        if (const OptionRow& row = SettingRow(f.key); row.type == Type::kSize) {
          if (!array) c_.Fail(at, SizeShape(row));
          size_row_ = &row;
          return Role::kSize;
        }
        Fail(f, array, at);  // no other setting is an array or object
      case Role::kSize:
        c_.Fail(f.at, SizeShape(*size_row_));
      case Role::kPages:
        want(false, Role::kPage);
        Doc().pages.emplace_back();
        page_first_ = items_->size();
        return Role::kPage;
      case Role::kPage:
        return want(true, Role::kItems);
      case Role::kItems:
        want(false, Role::kItem);
        item_.at = at;
        item_.seen = 0;
        item_.rect_count = 0;
        item_.stray.reset();
        return Role::kItem;
      case Role::kItem:
        if (f.key < 0) return Role::kSkip;
        item_.value[static_cast<size_t>(f.key)] = Container(array, at);
        if (f.key == kRect && array) return Role::kRect;
        return Role::kSkip;
      case Role::kRect:
        if (f.count <= item_.rect.size()) item_.rect[f.count - 1] = Container(array, at);
        return Role::kSkip;
      case Role::kDocuments:
        want(false, Role::kDocument);
        job_.documents.push_back(DocSpec{default_name_, false, {}, std::nullopt});
        cancel_ = CancelDraft{};
        return Role::kDocument;
      case Role::kDocument:
        if (f.key == kName) Fail(f, array, at);
        if (f.key == kDocPages) return want(true, Role::kPages);
        want(false, Role::kCancel);
        cancel_.given = true;
        cancel_.at = at;
        return Role::kCancel;
      case Role::kCancel:
        (f.key == kCancelPage ? cancel_.page : cancel_.check) = Container(array, at);
        return Role::kSkip;
      case Role::kSkip:
        return Role::kSkip;
    }
    return Role::kSkip;
  }

  bool Key(const std::string& k, size_t at) {
    Frame& f = frames_.back();
    auto known = [&](std::span<const std::string_view> keys, const char* what) {
      const auto it = std::find(keys.begin(), keys.end(), k);
      if (it == keys.end()) {
        if (what) c_.Fail(at, "unknown key \"" + k + "\" in " + what);
        return -1;
      }
      const int key = static_cast<int>(it - keys.begin());
      if (f.seen & Bit(key)) c_.Fail(at, "duplicate key \"" + k + "\"");
      f.seen |= Bit(key);
      return key;
    };
    switch (f.role) {
      case Role::kTop:
        f.key = known(kTopKeys, "the job");
        if ((f.seen & Bit(kPages)) && (f.seen & Bit(kDocuments)))
          c_.Fail(f.at, "the job must have either \"pages\" or \"documents\"");
        return true;
      case Role::kSettings:
        f.key = known(SettingKeys(), "settings");
        return true;
      case Role::kPage:
        f.key = known(kPageKeys, "a page");
        return true;
      case Role::kDocument:
        f.key = known(kDocumentKeys, "a document");
        return true;
      case Role::kCancel:
        f.key = known(kCancelKeys, "cancel_at");
        cancel_.seen = f.seen;
        return true;
      case Role::kItem:
        f.key = known(kItemKeyNames, nullptr);
        if (f.key >= 0) {
          item_.seen = f.seen;
          item_.key_at[static_cast<size_t>(f.key)] = at;
        } else if (!item_.stray || k < *item_.stray) {
          item_.stray = k;
          item_.stray_at = at;
        }
        return true;
      default:
        return true;  // skipped
    }
  }

  bool Close() {
    const Frame f = frames_.back();
    frames_.pop_back();
    switch (f.role) {
      case Role::kTop:
        if (!(f.seen & (Bit(kPages) | Bit(kDocuments))))
          c_.Fail(f.at, "the job must have either \"pages\" or \"documents\"");
        // Checked last, as a "pages" after it makes the job wrong in another way.
        if (job_.several_documents && job_.documents.empty()) c_.Fail(documents_at_, "documents is empty");
        break;
      case Role::kSize:
        FinishSize(f);
        break;
      case Role::kPage:
        Doc().pages.back().items = ItemList(items_.get(), page_first_, items_->size() - page_first_);
        break;
      case Role::kItem:
        FinishItem();
        break;
      case Role::kRect:
        item_.rect_count = f.count;
        break;
      case Role::kDocument:
        FinishDocument(f);
        break;
      default:
        break;
    }
    return true;
  }

  // ---------------------------------------------------------------- checks
  // A setting's value: its type as the row's type wants it, then the row's
  // own checks.
  void Setting(int key, Value& v) {
    const OptionRow& row = SettingRow(key);
    const std::string name(row.key);
    Parsed p;
    switch (row.type) {
      case Type::kFlag:
        p.yes = c_.Bool(v, name);
        break;
      case Type::kNumber:
        p.number = c_.Integer(v, row.lo, row.hi, name);
        break;
      case Type::kNumberOf:
        p.number = c_.Integer(v, INT64_MIN, INT64_MAX, name);
        break;
      case Type::kWordOf:
      case Type::kText:
        p.text = c_.String(v, name);
        break;
      case Type::kSize:
        c_.Fail(v.at, SizeShape(row));
    }
    Store(row, c_.Check(v, name, [&] { return CheckValue(row, std::move(p)); }), job_.settings);
  }

  void FinishSize(const Frame& f) {
    const OptionRow& row = *size_row_;
    if (f.count != 2) c_.Fail(f.at, SizeShape(row));
    Parsed p;
    int64_t* tenths[2] = {&p.size.first, &p.size.second};
    for (size_t i = 0; i < 2; ++i) {
      const double mm = size_[i].as_double();
      const double t = std::round(mm * 10);
      if (std::abs(mm * 10 - t) > 1e-6) c_.Fail(size_[i].at, "sizes are in whole tenths of a millimetre");
      *tenths[i] = c_.Check(size_[i], std::string(row.key),
                            [&] { return CheckTenths(static_cast<int64_t>(std::clamp(t, -1.0, 1e6))); });
    }
    Store(row, std::move(p), job_.settings);
  }

  // Refuses an item's keys outside `allowed`, naming the first in sorted
  // order; `what` names the kind of item.
  void ItemKeys(uint32_t allowed, const char* what) const {
    const std::string* first = item_.stray ? &*item_.stray : nullptr;
    size_t first_at = item_.stray_at;
    std::string name;
    for (int k = 0; k < kItemKeys; ++k) {
      if (!(item_.seen & Bit(k)) || (allowed & Bit(k))) continue;
      if (!first || kItemKeyNames[k] < std::string_view(*first)) {
        name = kItemKeyNames[k];
        first = &name;
        first_at = item_.key_at[static_cast<size_t>(k)];
      }
    }
    if (first) c_.Fail(first_at, "unknown key \"" + *first + "\" in " + what);
  }

  // A length: a whole number of dots from lo to hi, or a string with a unit
  // whose length is at most the same many dots at the finest resolution.
  Length Len(const Value& v, int64_t lo, int64_t hi, const std::string& what) const {
    if (v.type != Value::Type::kString) return Length{c_.Integer(v, lo, hi, what), Length::kDots};
    const std::optional<Length> len = ParseLength(v.string);
    if (!len) c_.Fail(v.at, what + " must be a number of dots or a length such as \"12.5mm\", \"0.5in\" or \"9pt\"");
    // Thousandths of a millimetre per thousandth of the unit, times 1000.
    static constexpr int64_t kMicro[] = {0, 1000, 25400, 25400 / 72};
    const int64_t um = len->value * kMicro[len->unit] / 1000;  // about, in micrometres
    constexpr int64_t kFinest = 24;  // dots per millimetre
    if (um * kFinest / 1000 < lo || um * kFinest / 1000 > hi)
      c_.Fail(v.at, what + " is out of range (" + std::to_string(lo) + " to " + std::to_string(hi) + " dots)");
    return *len;
  }
  Length LenKey(ItemKey key, int64_t lo, int64_t hi) const {
    if (!(item_.seen & Bit(key))) return {};
    return Len(item_.value[key], lo, hi, std::string(kItemKeyNames[key]));
  }
  int16_t Rotation() const {
    if (!(item_.seen & Bit(kRotate))) return 0;
    const Value& v = item_.value[kRotate];
    const int64_t r = c_.Integer(v, 0, 270, "rotate");
    if (r % 90) c_.Fail(v.at, "rotate must be 0, 90, 180 or 270");
    return static_cast<int16_t>(r);
  }

  void FinishItem() {
    ItemDraft& d = item_;
    auto has = [&](ItemKey k) { return (d.seen & Bit(k)) != 0; };
    // A barcode's "text" is its human-readable line, not a text item's string.
    const bool text_kind = has(kText) && !has(kBarcode);
    if (int(has(kImage)) + int(has(kRect)) + int(text_kind) + int(has(kBarcode)) + int(has(kPassthrough)) != 1)
      c_.Fail(d.at, kItemKinds);
    ItemStore& items = *items_;
    if (has(kBarcode)) {
      ItemKeys(Bit(kBarcode) | Bit(kData) | Bit(kX) | Bit(kY) | Bit(kModule) | Bit(kHeight) | Bit(kText) |
                   Bit(kRatio) | Bit(kRotate),
               "a barcode item");
      Value& kind = d.value[kBarcode];
      const std::string name = c_.String(kind, "barcode");
      BarcodeItem b;
      const std::optional<BarcodeItem::Kind> k = BarcodeKind(name);
      if (!k) c_.Fail(kind.at, "barcode must be one of " + std::string(kBarcodeKinds) + ", not \"" + name + "\"");
      b.kind = *k;
      if (!has(kData)) c_.Fail(d.at, "a barcode item needs \"data\"");
      Value& data = d.value[kData];
      b.data = c_.String(data, "data");
      if (const std::optional<std::string> bad = CheckBarcodeItemData(b)) c_.Fail(data.at, *bad);
      b.x = LenKey(kX, -kCoordLimit, kCoordLimit);
      b.y = LenKey(kY, -kCoordLimit, kCoordLimit);
      b.module_given = has(kModule);
      if (b.module_given) b.module = LenKey(kModule, 1, 100);
      b.height_given = has(kHeight);
      if (b.height_given) b.height = LenKey(kHeight, 1, 10000);
      if (has(kText)) b.text = c_.Bool(d.value[kText], "text");
      if (has(kRatio)) {
        if (b.kind != BarcodeItem::kCode39) c_.Fail(d.key_at[kRatio], "ratio is for code39 barcodes");
        b.ratio = static_cast<int16_t>(c_.Integer(d.value[kRatio], 2, 3, "ratio"));
      }
      b.rotate = Rotation();
      b.where = c_.At(d.at);
      items.push_back(std::move(b), d.at);
    } else if (has(kImage)) {
      ItemKeys(Bit(kImage) | Bit(kX) | Bit(kY) | Bit(kWidth) | Bit(kHeight) | Bit(kRotate), "an image item");
      Value& path = d.value[kImage];
      ImageItem item;
      item.path = c_.String(path, "image");
      item.x = LenKey(kX, -kCoordLimit, kCoordLimit);
      item.y = LenKey(kY, -kCoordLimit, kCoordLimit);
      item.width = LenKey(kWidth, 1, kMaxImageSide);
      item.height = LenKey(kHeight, 1, kMaxImageSide);
      item.width_at = d.value[kWidth].at;
      item.height_at = d.value[kHeight].at;
      item.rotate = Rotation();
      item.where = c_.At(path.at);
      if (item.path.empty() || item.path.find('\0') != std::string::npos) c_.Fail(path.at, "image must be a file path");
      items.push_back(std::move(item), d.at);
    } else if (has(kRect)) {
      ItemKeys(Bit(kRect) | Bit(kFill) | Bit(kLine) | Bit(kRotate), "a rect item");
      const Value& r = d.value[kRect];
      if (r.type != Value::Type::kArray || d.rect_count != 4) c_.Fail(r.at, kRectShape);
      const bool turned = Rotation() % 180 != 0;
      if (std::any_of(d.rect.begin(), d.rect.end(), [](const Value& v) { return v.type == Value::Type::kString; }) ||
          (has(kLine) && d.value[kLine].type == Value::Type::kString)) {
        RectItem u;
        u.x = Len(d.rect[0], -kCoordLimit, kCoordLimit, "rect x");
        u.y = Len(d.rect[1], -kCoordLimit, kCoordLimit, "rect y");
        u.width = Len(d.rect[2], 0, kCoordLimit, "rect width");
        u.height = Len(d.rect[3], 0, kCoordLimit, "rect height");
        u.line = has(kLine) ? Len(d.value[kLine], 1, 10000, "line") : Length{1, Length::kDots};
        u.filled = has(kFill) && c_.Bool(d.value[kFill], "fill");
        u.turned = turned;
        items.push_back(u, d.at);
        return;
      }
      const int64_t x = c_.Integer(d.rect[0], -kCoordLimit, kCoordLimit, "rect x");
      const int64_t y = c_.Integer(d.rect[1], -kCoordLimit, kCoordLimit, "rect y");
      int64_t w = c_.Integer(d.rect[2], 0, kCoordLimit, "rect width");
      int64_t h = c_.Integer(d.rect[3], 0, kCoordLimit, "rect height");
      if (turned) std::swap(w, h);
      host::Rect rect;
      rect.rect = RECTL{static_cast<LONG>(x), static_cast<LONG>(y), static_cast<LONG>(x + w), static_cast<LONG>(y + h)};
      rect.filled = has(kFill) && c_.Bool(d.value[kFill], "fill");
      rect.line_width = has(kLine) ? static_cast<int32_t>(c_.Integer(d.value[kLine], 1, 10000, "line")) : 1;
      items.push_back(rect, d.at);
    } else if (has(kText)) {
      ItemKeys(Bit(kText) | Bit(kFont) | Bit(kHeight) | Bit(kX) | Bit(kY) | Bit(kRotate) | Bit(kAlign) | Bit(kWidth) |
                   Bit(kMaxLines),
               "a text item");
      if (Rotation() != 0) c_.Fail(d.key_at[kRotate], "text items print upright (rotate the page with orientation)");
      TextItem t;
      t.text = c_.String(d.value[kText], "text");
      if (!has(kFont)) c_.Fail(d.at, "a text item needs \"font\"");
      if (!has(kHeight)) c_.Fail(d.at, "a text item needs \"height\"");
      t.font = c_.String(d.value[kFont], "font");
      if (t.font.empty()) c_.Fail(d.value[kFont].at, "font must name a face");
      t.height = Len(d.value[kHeight], 1, 10000, "height");
      t.x = LenKey(kX, -kCoordLimit, kCoordLimit);
      t.y = LenKey(kY, -kCoordLimit, kCoordLimit);
      t.width = LenKey(kWidth, 1, kCoordLimit);
      if (has(kAlign)) {
        Value& a = d.value[kAlign];
        const std::string align = c_.String(a, "align");
        if (align == "center") t.align = host::TextAlign::kCenter;
        else if (align == "right") t.align = host::TextAlign::kRight;
        else if (align != "left") c_.Fail(a.at, "align must be \"left\", \"center\" or \"right\"");
      }
      if (has(kMaxLines)) t.max_lines = static_cast<int32_t>(c_.Integer(d.value[kMaxLines], 1, 10000, "max_lines"));
      t.where = c_.At(d.at);
      items.push_back(std::move(t), d.at);
    } else {
      ItemKeys(Bit(kPassthrough), "a passthrough item");
      Value& p = d.value[kPassthrough];
      items.push_back(host::PassThrough{Bytes(c_, p.at, c_.String(p, "passthrough"))}, d.at);
    }
  }

  void FinishDocument(const Frame& f) {
    if (!(f.seen & Bit(kDocPages))) c_.Fail(f.at, "a document needs \"pages\"");
    if (!cancel_.given) return;
    DocSpec& doc = Doc();
    if (!(cancel_.seen & Bit(kCancelPage))) c_.Fail(cancel_.at, "cancel_at needs \"page\"");
    if (doc.pages.empty()) c_.Fail(cancel_.at, "cancel_at in a document without pages");
    host::CancelPoint cp;
    const auto pages = static_cast<int64_t>(doc.pages.size());
    cp.page = static_cast<size_t>(c_.Integer(cancel_.page, 1, pages, "cancel_at page") - 1);
    if (cancel_.seen & Bit(kCancelCheck))
      cp.abort_check = static_cast<uint64_t>(c_.Integer(cancel_.check, 0, int64_t{1} << 40, "cancel_at check"));
    doc.cancel = cp;
  }

  const JobSource& source_;
  Checks c_;
  const char* const* last_;
  const std::string& default_name_;
  JobSpec job_;
  std::vector<Frame> frames_;  // the open arrays and objects, at most kMaxJobDepth
  ItemDraft item_;
  std::array<Value, 2> size_;
  const OptionRow* size_row_ = nullptr;  // the setting whose [width, length] is open
  CancelDraft cancel_;
  Value scratch_;
  const Variables* vars_;  // what "{{name}}" stands for
  std::shared_ptr<ItemStore> items_;
  size_t page_first_ = 0;    // the open page's first item in items_
  size_t documents_at_ = 0;  // where "documents" is
};

}  // namespace

std::string Where::str() const {
  if (!source) return "";
  const std::string_view text = source->text;
  const std::string_view before = text.substr(0, std::min(offset, text.size()));
  const size_t line = 1 + static_cast<size_t>(std::count(before.begin(), before.end(), '\n'));
  const size_t newline = before.rfind('\n');
  const size_t start = newline == std::string_view::npos ? 0 : newline + 1;
  return source->file + ":" + std::to_string(line) + ":" + std::to_string(offset - start + 1);
}

void ItemStore::push_back(Item item, size_t at) {
  Entry e{};
  e.kind = static_cast<uint8_t>(item.index());
  e.at = static_cast<uint32_t>(at);
  // A job file would need tens of gigabytes to hold 2^31 items of one kind.
  auto place = [](size_t n) { return static_cast<int32_t>(n); };
  if (auto* image = std::get_if<ImageItem>(&item)) {
    e.value[0] = place(images_.size());
    images_.push_back(std::move(*image));
  } else if (const auto* rect = std::get_if<host::Rect>(&item)) {
    e.value[0] = rect->rect.left;
    e.value[1] = rect->rect.top;
    e.value[2] = rect->rect.right;
    e.value[3] = rect->rect.bottom;
    e.line = static_cast<uint16_t>(rect->line_width);
    e.filled = rect->filled;
  } else if (auto* text = std::get_if<TextItem>(&item)) {
    e.value[0] = place(texts_.size());
    texts_.push_back(std::move(*text));
  } else if (auto* r = std::get_if<RectItem>(&item)) {
    e.value[0] = place(rects_.size());
    rects_.push_back(*r);
  } else if (auto* b = std::get_if<BarcodeItem>(&item)) {
    e.value[0] = place(barcodes_.size());
    barcodes_.push_back(std::move(*b));
  } else {
    e.value[0] = place(passes_.size());
    passes_.push_back(std::move(std::get<host::PassThrough>(item)));
  }
  entries_.push_back(e);
}

Item ItemStore::operator[](size_t i) const {
  const Entry& e = entries_[i];
  const auto place = static_cast<size_t>(e.value[0]);
  switch (e.kind) {
    case 0:
      return images_[place];
    case 1: {
      host::Rect rect;
      rect.rect = RECTL{e.value[0], e.value[1], e.value[2], e.value[3]};
      rect.line_width = e.line;
      rect.filled = e.filled;
      return rect;
    }
    case 2:
      return texts_[place];
    case 4:
      return rects_[place];
    case 5:
      return barcodes_[place];
    default:
      return passes_[place];
  }
}

JobSpec ParseJob(std::string_view text, const std::string& file, const std::string& default_name) {
  return ParseJob(text, file, default_name, VariableInput{});
}

JobSpec ParseJob(std::string_view text, const std::string& file, const std::string& default_name,
                 const VariableInput& input) {
  auto source = std::make_shared<const JobSource>(JobSource{file, text});
  auto items = std::make_shared<ItemStore>();
  Variables vars(input, FindCounters(text, file));
  // The job is read once for each row, its strings taking the row's values;
  // each row's pages follow the rows before in the same documents.
  JobSpec job;
  for (size_t row = 0; row < vars.Rows(); ++row) {
    try {
      vars.SelectRow(row);
      const char* last = text.data();
      JobReader reader(*source, &last, default_name, &vars, items);
      TrackingIterator first{text.data(), &last}, end{text.data() + text.size(), &last};
      if (!json::sax_parse(first, end, &reader)) throw Error(Where{source.get(), 0}.str(), "not valid JSON");
      JobSpec part = reader.Take();
      if (row == 0) {
        job = std::move(part);
        continue;
      }
      for (size_t d = 0; d < job.documents.size(); ++d) {
        auto& pages = job.documents[d].pages;
        pages.insert(pages.end(), part.documents[d].pages.begin(), part.documents[d].pages.end());
      }
    } catch (const Error& e) {
      if (!input.data) throw;
      throw Error("", e.what() + vars.RowPlace(), e.status());
    }
  }
  job.source = std::move(source);
  job.items = std::move(items);
  return job;
}

}  // namespace kavro::cli
