// The job file reader. nlohmann's parser reports byte offsets only for
// syntax errors, so a SAX pass first records where every value and key
// starts (keyed by its JSON pointer); the checks that follow the parse use
// those offsets to put a line and column on each error.
#include "jobfile.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <unordered_map>

#include "cli.h"

namespace kavro::cli {
namespace {

using nlohmann::json;

// Coordinates and lengths beyond this are refused rather than clipped, so
// that no sum of them can overflow.
constexpr int64_t kCoordLimit = 1'000'000;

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

std::string EscapeKey(const std::string& key) {
  std::string out;
  for (const char c : key) {
    if (c == '~')
      out += "~0";
    else if (c == '/')
      out += "~1";
    else
      out += c;
  }
  return out;
}

// Records the start offset of every value and key.
class PositionRecorder {
 public:
  PositionRecorder(std::string_view text, const char** last, std::string file)
      : text_(text), last_(last), file_(std::move(file)) {}

  std::unordered_map<std::string, size_t> value_at, key_at;
  std::optional<std::pair<size_t, std::string>> error;  // offset and message

  bool null() { return Value(Literal()); }
  bool boolean(bool) { return Value(Literal()); }
  bool number_integer(json::number_integer_t) { return Value(Number()); }
  bool number_unsigned(json::number_unsigned_t) { return Value(Number()); }
  bool number_float(json::number_float_t, const std::string&) { return Value(Number()); }
  bool string(std::string&) { return Value(StringStart()); }
  bool binary(json::binary_t&) { return Value(Here()); }
  bool start_object(size_t) { return Open(false); }
  bool start_array(size_t) { return Open(true); }
  bool end_object() { return Close(); }
  bool end_array() { return Close(); }
  bool key(std::string& k) {
    Frame& f = frames_.back();
    const size_t at = StringStart();
    if (!f.keys.insert(k).second) {
      error = {at, "duplicate key \"" + k + "\""};
      return false;
    }
    f.key = EscapeKey(k);
    key_at[f.path + "/" + f.key] = at;
    return true;
  }
  bool parse_error(size_t position, const std::string&, const nlohmann::detail::exception& ex) {
    // Keep nlohmann's explanation without its prefix and its own position.
    std::string what = ex.what();
    if (const size_t colon = what.find(": ", what.find("column")); colon != std::string::npos)
      what = what.substr(colon + 2);
    error = {position ? position - 1 : 0, what};
    return false;
  }

 private:
  struct Frame {
    bool array = false;
    size_t index = 0;
    std::string path, key;
    std::set<std::string> keys;
  };

  size_t Here() const { return static_cast<size_t>(*last_ - text_.data()); }
  // The last character read ends the token, except after a number, where
  // the parser has read one character past it.
  size_t StringStart() const {
    size_t i = Here();  // the closing quote
    while (i > 0) {
      --i;
      if (text_[i] != '"') continue;
      size_t slashes = 0;
      while (i > slashes && text_[i - 1 - slashes] == '\\') ++slashes;
      if (slashes % 2 == 0) return i;
    }
    return i;
  }
  size_t Number() const {
    auto numeric = [](char c) { return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'; };
    size_t i = Here();
    if (!numeric(text_[i]) && i > 0) --i;
    while (i > 0 && numeric(text_[i - 1])) --i;
    return i;
  }
  size_t Literal() const {
    size_t i = Here();
    while (i > 0 && text_[i - 1] >= 'a' && text_[i - 1] <= 'z') --i;
    return i;
  }

  std::string NextPath() {
    if (frames_.empty()) return "";
    Frame& f = frames_.back();
    return f.path + "/" + (f.array ? std::to_string(f.index++) : f.key);
  }
  bool Value(size_t at) {
    value_at[NextPath()] = at;
    return true;
  }
  bool Open(bool array) {
    const std::string path = NextPath();
    value_at[path] = Here();
    frames_.push_back({array, 0, path, "", {}});
    return true;
  }
  bool Close() {
    frames_.pop_back();
    return true;
  }

  std::string_view text_;
  const char** last_;
  std::string file_;
  std::vector<Frame> frames_;
};

// A value of the parsed job with its pointer, for positions.
struct Node {
  const json& v;
  std::string path;
  Node operator[](const std::string& key) const { return {v.at(key), path + "/" + EscapeKey(key)}; }
  Node operator[](size_t i) const { return {v.at(i), path + "/" + std::to_string(i)}; }
};

class Checker {
 public:
  Checker(std::string_view text, std::string file, const PositionRecorder& pos)
      : text_(text), file_(std::move(file)), pos_(pos) {
    for (size_t i = 0; i < text_.size(); ++i)
      if (text_[i] == '\n') line_ends_.push_back(i);
  }

  Where WhereOffset(size_t offset) const {
    // Lines before the offset, then the column from the last line's start.
    const auto line = static_cast<size_t>(std::lower_bound(line_ends_.begin(), line_ends_.end(), offset) - line_ends_.begin());
    const size_t start = line == 0 ? 0 : line_ends_[line - 1] + 1;
    return Where{file_, line + 1, offset - start + 1};
  }
  Where ValueWhere(const Node& n) const { return Lookup(pos_.value_at, n.path); }
  Where KeyWhere(const Node& n) const { return Lookup(pos_.key_at, n.path); }

  [[noreturn]] void Fail(const Node& n, const std::string& what) const { throw Error(ValueWhere(n).str(), what); }

  // Refuses keys outside `allowed`; `what` names the object in the message.
  void Keys(const Node& obj, std::initializer_list<std::string_view> allowed, const std::string& what) const {
    if (!obj.v.is_object()) Fail(obj, what + " must be an object");
    for (const auto& [key, value] : obj.v.items()) {
      bool known = false;
      for (const auto a : allowed) known = known || a == key;
      if (!known) throw Error(KeyWhere(obj[key]).str(), "unknown key \"" + key + "\" in " + what);
    }
  }
  static bool Has(const Node& obj, const std::string& key) { return obj.v.contains(key); }

  int64_t Integer(const Node& n, int64_t lo, int64_t hi, const std::string& what) const {
    if (!n.v.is_number_integer()) Fail(n, what + " must be a whole number");
    if (n.v.is_number_unsigned() && n.v.get<uint64_t>() > uint64_t(INT64_MAX)) Fail(n, what + " is out of range");
    const auto v = n.v.get<int64_t>();
    if (v < lo || v > hi)
      Fail(n, what + " is out of range (" + std::to_string(lo) + " to " + std::to_string(hi) + ")");
    return v;
  }
  bool Bool(const Node& n, const std::string& what) const {
    if (!n.v.is_boolean()) Fail(n, what + " must be true or false");
    return n.v.get<bool>();
  }
  std::string String(const Node& n, const std::string& what) const {
    if (!n.v.is_string()) Fail(n, what + " must be a string");
    return n.v.get<std::string>();
  }
  const json::array_t& Array(const Node& n, const std::string& what) const {
    if (!n.v.is_array()) Fail(n, what + " must be an array");
    return n.v.get_ref<const json::array_t&>();
  }
  // Runs a settings checker, placing its complaint at the value.
  template <typename F>
  auto Check(const Node& n, const std::string& what, F&& f) const {
    try {
      return f();
    } catch (const std::invalid_argument& e) {
      Fail(n, what + ": " + e.what());
    }
  }

 private:
  Where Lookup(const std::unordered_map<std::string, size_t>& map, const std::string& path) const {
    const auto it = map.find(path);
    return it == map.end() ? Where{file_} : WhereOffset(it->second);
  }
  std::string_view text_;
  std::string file_;
  const PositionRecorder& pos_;
  std::vector<size_t> line_ends_;  // offsets of the newlines
};

SettingsSpec ParseSettings(const Checker& c, const Node& n) {
  c.Keys(n,
         {"dpmm", "size", "landscape", "copies", "format", "crop", "delta", "comments", "prefix", "device_fonts",
          "halftone", "form"},
         "settings");
  SettingsSpec s;
  auto has = [&](const char* k) { return Checker::Has(n, k); };
  if (has("dpmm")) s.dpmm = c.Check(n["dpmm"], "dpmm", [&] { return CheckDpmm(c.Integer(n["dpmm"], 0, 255, "dpmm")); });
  if (has("size")) {
    const Node size = n["size"];
    if (!size.v.is_array() || size.v.size() != 2 || !size.v[0].is_number() || !size.v[1].is_number())
      c.Fail(size, "size must be [width, length] in millimetres");
    int tenths[2];
    for (size_t i = 0; i < 2; ++i) {
      const double mm = size.v[i].get<double>();
      const double t = std::round(mm * 10);
      if (std::abs(mm * 10 - t) > 1e-6) c.Fail(size[i], "sizes are in whole tenths of a millimetre");
      tenths[i] = c.Check(size[i], "size", [&] { return CheckTenths(static_cast<int64_t>(std::clamp(t, -1.0, 1e6))); });
    }
    s.size = {tenths[0], tenths[1]};
  }
  if (has("landscape")) s.landscape = c.Bool(n["landscape"], "landscape");
  if (has("copies"))
    s.copies = c.Check(n["copies"], "copies", [&] { return CheckCopies(c.Integer(n["copies"], 1, INT16_MAX, "copies")); });
  if (has("format")) s.format = c.Check(n["format"], "format", [&] { return CheckFormat(c.String(n["format"], "format")); });
  if (has("crop")) s.crop = c.Bool(n["crop"], "crop");
  if (has("delta")) s.delta = c.Bool(n["delta"], "delta");
  if (has("comments")) s.comments = c.Bool(n["comments"], "comments");
  if (has("prefix")) s.prefix = c.Check(n["prefix"], "prefix", [&] { return CheckPrefix(c.String(n["prefix"], "prefix")); });
  if (has("device_fonts")) s.device_fonts = c.Bool(n["device_fonts"], "device_fonts");
  if (has("halftone"))
    s.halftone = c.Check(n["halftone"], "halftone", [&] { return CheckHalftone(c.Integer(n["halftone"], 0, 17, "halftone")); });
  if (has("form")) s.form = c.Check(n["form"], "form", [&] { return CheckForm(c.String(n["form"], "form")); });
  return s;
}

int32_t Coord(const Checker& c, const Node& obj, const char* key) {
  if (!Checker::Has(obj, key)) return 0;
  return static_cast<int32_t>(c.Integer(obj[key], -kCoordLimit, kCoordLimit, key));
}

// The characters of a string as bytes, each below 256.
std::string Bytes(const Checker& c, const Node& n, const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    const size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : 4;
    uint32_t cp = len == 1 ? b : len == 2 ? b & 0x1F : len == 3 ? b & 0x0F : b & 0x07;
    for (size_t k = 1; k < len && i + k < s.size(); ++k) cp = cp << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    if (cp > 0xFF) c.Fail(n, "passthrough characters must be below 256 (each is sent as one byte)");
    out.push_back(static_cast<char>(cp));
    i += len;
  }
  return out;
}

Item ParseItem(const Checker& c, const Node& n, const std::string& what) {
  if (!n.v.is_object()) c.Fail(n, what + " must be an object");
  const int kinds = int(n.v.contains("image")) + int(n.v.contains("rect")) + int(n.v.contains("text")) +
                    int(n.v.contains("passthrough"));
  if (kinds != 1) c.Fail(n, what + " must have exactly one of \"image\", \"rect\", \"text\", \"passthrough\"");
  const Where where = c.ValueWhere(n);
  if (n.v.contains("image")) {
    c.Keys(n, {"image", "x", "y"}, "an image item");
    ImageItem item{c.String(n["image"], "image"), Coord(c, n, "x"), Coord(c, n, "y"), c.ValueWhere(n["image"])};
    if (item.path.empty() || item.path.find('\0') != std::string::npos) c.Fail(n["image"], "image must be a file path");
    return item;
  }
  if (n.v.contains("rect")) {
    c.Keys(n, {"rect", "fill", "line"}, "a rect item");
    const Node r = n["rect"];
    if (!r.v.is_array() || r.v.size() != 4) c.Fail(r, "rect must be [x, y, width, height] in dots");
    const int64_t x = c.Integer(r[0], -kCoordLimit, kCoordLimit, "rect x");
    const int64_t y = c.Integer(r[1], -kCoordLimit, kCoordLimit, "rect y");
    const int64_t w = c.Integer(r[2], 0, kCoordLimit, "rect width");
    const int64_t h = c.Integer(r[3], 0, kCoordLimit, "rect height");
    host::Rect rect;
    rect.rect = RECTL{static_cast<LONG>(x), static_cast<LONG>(y), static_cast<LONG>(x + w), static_cast<LONG>(y + h)};
    rect.filled = Checker::Has(n, "fill") && c.Bool(n["fill"], "fill");
    rect.line_width = Checker::Has(n, "line") ? static_cast<int32_t>(c.Integer(n["line"], 1, 10000, "line")) : 1;
    return rect;
  }
  if (n.v.contains("text")) {
    c.Keys(n, {"text", "font", "height", "x", "y"}, "a text item");
    TextItem t;
    t.text = c.String(n["text"], "text");
    if (!Checker::Has(n, "font")) c.Fail(n, "a text item needs \"font\"");
    if (!Checker::Has(n, "height")) c.Fail(n, "a text item needs \"height\"");
    t.font = c.String(n["font"], "font");
    if (t.font.empty()) c.Fail(n["font"], "font must name a face");
    t.height = static_cast<int32_t>(c.Integer(n["height"], 1, 10000, "height"));
    t.x = Coord(c, n, "x");
    t.y = Coord(c, n, "y");
    t.where = where;
    return t;
  }
  c.Keys(n, {"passthrough"}, "a passthrough item");
  const Node p = n["passthrough"];
  return host::PassThrough{Bytes(c, p, c.String(p, "passthrough"))};
}

std::vector<PageSpec> ParsePages(const Checker& c, const Node& n) {
  std::vector<PageSpec> pages;
  const auto& array = c.Array(n, "pages");
  for (size_t i = 0; i < array.size(); ++i) {
    const Node page = n[i];
    c.Keys(page, {"items"}, "a page");
    PageSpec page_items;
    if (Checker::Has(page, "items")) {
      const Node items = page["items"];
      const auto& list = c.Array(items, "items");
      for (size_t k = 0; k < list.size(); ++k) page_items.items.push_back(ParseItem(c, items[k], "an item"));
    }
    pages.push_back(std::move(page_items));
  }
  return pages;
}

DocSpec ParseDocument(const Checker& c, const Node& n, const std::string& default_name) {
  c.Keys(n, {"name", "pages", "cancel_at"}, "a document");
  DocSpec doc;
  doc.name = default_name;
  if (Checker::Has(n, "name")) {
    doc.name = c.String(n["name"], "name");
    doc.named = true;
    if (doc.name.find('\0') != std::string::npos) c.Fail(n["name"], "name contains a NUL character");
  }
  if (!Checker::Has(n, "pages")) c.Fail(n, "a document needs \"pages\"");
  doc.pages = ParsePages(c, n["pages"]);
  if (Checker::Has(n, "cancel_at")) {
    const Node at = n["cancel_at"];
    c.Keys(at, {"page", "check"}, "cancel_at");
    if (!Checker::Has(at, "page")) c.Fail(at, "cancel_at needs \"page\"");
    if (doc.pages.empty()) c.Fail(at, "cancel_at in a document without pages");
    host::CancelPoint cp;
    cp.page = static_cast<size_t>(c.Integer(at["page"], 1, static_cast<int64_t>(doc.pages.size()), "cancel_at page") - 1);
    if (Checker::Has(at, "check")) cp.abort_check = static_cast<uint64_t>(c.Integer(at["check"], 0, int64_t{1} << 40, "cancel_at check"));
    doc.cancel = cp;
  }
  return doc;
}

}  // namespace

std::string Where::str() const {
  if (line == 0) return file;
  return file + ":" + std::to_string(line) + ":" + std::to_string(column);
}

JobSpec ParseJob(std::string_view text, const std::string& file, const std::string& default_name) {
  const char* last = text.data();
  PositionRecorder positions(text, &last, file);
  TrackingIterator first{text.data(), &last}, end{text.data() + text.size(), &last};
  const bool ok = json::sax_parse(first, end, &positions);
  Checker c(text, file, positions);
  if (!ok) {
    const auto [offset, what] = positions.error.value_or(std::pair<size_t, std::string>{0, "not valid JSON"});
    throw Error(c.WhereOffset(offset).str(), what);
  }
  const json root = json::parse(text);
  const Node top{root, ""};
  c.Keys(top, {"settings", "pages", "documents"}, "the job");
  JobSpec job;
  if (Checker::Has(top, "settings")) job.settings = ParseSettings(c, top["settings"]);
  const bool pages = Checker::Has(top, "pages"), documents = Checker::Has(top, "documents");
  if (pages == documents) c.Fail(top, "the job must have either \"pages\" or \"documents\"");
  if (pages) {
    DocSpec doc;
    doc.name = default_name;
    doc.pages = ParsePages(c, top["pages"]);
    job.documents.push_back(std::move(doc));
  } else {
    job.several_documents = true;
    const Node docs = top["documents"];
    const auto& list = c.Array(docs, "documents");
    if (list.empty()) c.Fail(docs, "documents is empty");
    for (size_t i = 0; i < list.size(); ++i) job.documents.push_back(ParseDocument(c, docs[i], default_name));
  }
  return job;
}

}  // namespace kavro::cli
