/*
 * Gathers the values that "{{name}}" can take and puts them into a job's strings. ReadVariables
 * reads the --data table through ReadCsv, and FindCounters makes a separate pass over the job text
 * for its counters; the Variables constructor joins these sources and refuses a name found in two
 * of them. After that, SelectRow works out the counters for one row and Expand looks names up for
 * that row, so a row must be selected before its strings are expanded. For a bad placeholder
 * Expand throws nothing but returns a Problem with its byte offset.
 */
#include "variables.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <set>

#include "cli.h"
#include "jobfile.h"
#include "system.h"
#include "utf8.h"

namespace kavro::cli {
namespace {

// FILE:LINE:COL of a byte offset.
std::string Place(std::string_view text, const std::string& file, size_t offset) {
  const JobSource source{file, text};
  return Where{&source, offset}.str();
}

// A name a "{{name}}" can use: not empty, no braces, no blank at either end.
bool UsableName(std::string_view name) {
  // Expand trims the spaces around a name before looking it up, so " serial" could never be
  // matched; a space inside, as in "lot no", is fine.
  if (name.empty() || name.front() == ' ' || name.back() == ' ') return false;
  return name.find_first_of("{}") == std::string_view::npos;
}

std::string Trimmed(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return std::string(s);
}

}  // namespace

// ------------------------------------------------------------------ CSV
CsvTable ReadCsv(std::string_view text, const std::string& file) {
  CsvTable table;
  table.file = file;
  auto fail = [&](size_t offset, const std::string& what) -> void { throw Error(Place(text, file, offset), what); };
  // The whole text is checked before any field is read, so the parser below can go byte by byte:
  // commas, quotes and line ends are ASCII and never occur inside a longer UTF-8 character.
  for (std::string_view rest = text; !rest.empty();) {
    const host::Utf8Char ch = host::DecodeUtf8Char(rest);
    if (!ch.ok) fail(text.size() - rest.size(), "not valid UTF-8");
    rest.remove_prefix(ch.size);
  }
  size_t i = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;  // a byte order mark
  // A file holding nothing but the byte order mark ends up here too. Past this check there is at
  // least one byte to read, so `records` gets at least one record and front() below is valid.
  if (i == text.size()) throw Error(file, "empty: a CSV file needs a header row naming its columns");

  std::vector<std::vector<std::string>> records;
  std::vector<size_t> starts;  // each record's first byte
  // Needs `at` inside the text; the callers test that first. A lone carriage return is no line
  // end.
  auto line_end = [&](size_t at) {
    return text[at] == '\n' || (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n');
  };
  // A line break at the very end of the file starts no further record, because `i` is then at the
  // end. A blank line elsewhere is a record of one empty field, which passes only under a
  // one-column header.
  while (i < text.size()) {
    std::vector<std::string> record;
    starts.push_back(i);
    for (;;) {  // one field, then its comma or the end of the record
      std::string field;
      if (i < text.size() && text[i] == '"') {
        const size_t open = i++;
        // Inside quotes a doubled quote stands for one and a single quote ends the field, while
        // commas and line breaks are plain text: "a ""b"", c" is read as a "b", c.
        for (;;) {
          if (i >= text.size()) fail(open, "a quoted field is not closed");
          if (text[i] == '"') {
            if (i + 1 < text.size() && text[i + 1] == '"') {
              field += '"';
              i += 2;
              continue;
            }
            ++i;
            break;
          }
          field += text[i++];
        }
        if (i < text.size() && text[i] != ',' && !line_end(i))
          fail(i, "a quoted field must end at a comma or the end of the line");
      } else {
        while (i < text.size() && text[i] != ',' && !line_end(i)) {
          if (text[i] == '"') fail(i, "a quote in a field that does not begin with one (quote the field, doubling it)");
          if (text[i] == '\r') fail(i, "a carriage return not followed by a line feed");
          field += text[i++];
        }
      }
      record.push_back(std::move(field));
      // A comma promises another field, even at the end of the line or file: "a," gives the two
      // fields "a" and "".
      if (i < text.size() && text[i] == ',') {
        ++i;
        continue;
      }
      // The field loops stop only at a comma, a line end or the end of the text, so a carriage
      // return here is known to have its line feed, and both are skipped.
      if (i < text.size()) i += text[i] == '\r' ? 2 : 1;
      break;
    }
    records.push_back(std::move(record));
  }

  table.header = std::move(records.front());
  for (size_t c = 0; c < table.header.size(); ++c) {
    const std::string& name = table.header[c];
    if (!UsableName(name))
      fail(starts.front(),
           "column " + std::to_string(c + 1) + " of the header needs a name without braces or blanks at its ends");
    for (size_t d = 0; d < c; ++d)
      if (table.header[d] == name) fail(starts.front(), "the header names column \"" + name + "\" twice");
  }
  size_t line = 1;
  for (size_t r = 1; r < records.size(); ++r) {
    line += static_cast<size_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(starts[r - 1]),
                                           text.begin() + static_cast<std::ptrdiff_t>(starts[r]), '\n'));
    if (records[r].size() != table.header.size())
      fail(starts[r], "the row has " + std::to_string(records[r].size()) + " field" +
                          (records[r].size() == 1 ? "" : "s") + ", the header " + std::to_string(table.header.size()));
    table.rows.push_back(std::move(records[r]));
    table.row_lines.push_back(line);
  }
  return table;
}

// ------------------------------------------------------------------ counters
namespace {

using nlohmann::json;

// Reads only the top-level "counters" object; everything else is passed
// over. Depth: 1 inside the job, 2 inside "counters", 3 inside a counter.
class CounterReader {
 public:
  // Keeps a view of `text`, a reference to `file` and the pointer `last`; all three must outlive
  // the reader. Error positions are worked out backwards from where `*last` points when a callback
  // runs.
  CounterReader(std::string_view text, const std::string& file, const char* const* last)
      : text_(text), file_(file), last_(last) {}
  std::map<std::string, Counter> Take() { return std::move(counters_); }

  bool null() { return Scalar(Token()); }
  bool boolean(bool) { return Scalar(Token()); }
  bool number_integer(json::number_integer_t n) { return Whole(n, true); }
  bool number_unsigned(json::number_unsigned_t n) {
    // A number too large for int64_t is held at its maximum instead of wrapping to a negative one,
    // so Whole still finds it out of range for a step.
    return Whole(n > uint64_t(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(n), true);
  }
  // A number written with a fraction or exponent is refused as a step even when its value is
  // whole, such as 1.0.
  bool number_float(json::number_float_t, const std::string&) { return Whole(0, false); }
  bool string(std::string& s) {
    const size_t at = Quote();
    if (InCounter() && key_ == "start") {
      Counter& c = counters_[name_];
      c.start = s;
      c.where = Place(text_, file_, at);
      // Finds the last run of digits, wherever it stands. In "07A004508" the last digit is at 8
      // and the run goes back to 3, so digits_at is 3, digits is 6 and first is 4508; the "07"
      // before the letter never counts.
      size_t end = s.find_last_of("0123456789");
      if (end == std::string::npos) Fail(at, "a counter's start needs digits to count (\"07A004508\")");
      size_t begin = end;
      while (begin > 0 && s[begin - 1] >= '0' && s[begin - 1] <= '9') --begin;
      c.digits_at = begin;
      c.digits = end + 1 - begin;
      // This must come before stoull: 18 digits fit in 64 bits, and so does the 10^18 that
      // SelectRow builds as its limit.
      if (c.digits > 18) Fail(at, "a counter counts at most 18 digits");
      c.first = std::stoull(s.substr(begin, c.digits));
      return true;
    }
    return Scalar(at);
  }
  bool binary(json::binary_t&) { return true; }
  bool start_object(size_t) { return Open(false); }
  bool start_array(size_t) { return Open(true); }
  bool end_object() { return Close(); }
  bool end_array() { return Close(); }
  bool key(std::string& k) {
    const size_t at = Quote();
    // At the top level the key is only remembered; Open or Scalar decides by it what the value may
    // be.
    if (depth_ == 1 && !skip_) {
      key_ = k;
      return true;
    }
    if (InCounters()) {
      // The name enters counters_ when its object opens, so finding it here means an earlier
      // counter had it.
      if (counters_.count(k)) Fail(at, "duplicate counter \"" + k + "\"");
      if (!UsableName(k)) Fail(at, "a counter needs a name without braces or blanks at its ends");
      name_ = k;
      key_.clear();
      return true;
    }
    if (InCounter()) {
      if (k != "start" && k != "step") Fail(at, "unknown key \"" + k + "\" in a counter");
      if (seen_.count(k)) Fail(at, "duplicate key \"" + k + "\"");
      seen_.insert(k);
      key_ = k;
    }
    return true;
  }
  // Returning false stops sax_parse without an exception.
  bool parse_error(size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  bool InCounters() const { return depth_ == 2 && in_counters_ && !skip_; }
  bool InCounter() const { return depth_ == 3 && in_counters_ && !skip_; }
  size_t Here() const { return static_cast<size_t>(*last_ - text_.data()); }
  // Finds the opening quote of the string just read, searching back from the byte before Here() so
  // that a closing quote there is not taken for it. A quote after an odd number of backslashes is
  // escaped and belongs to the text: in "a\"b" the inner one is passed over.
  size_t Quote() const {
    size_t i = Here();
    while (i > 0) {
      --i;
      if (text_[i] != '"') continue;
      size_t slashes = 0;
      while (i > slashes && text_[i - 1 - slashes] == '\\') ++slashes;
      if (slashes % 2 == 0) return i;
    }
    return i;
  }
  // Finds the first byte of a number, true, false or null. The parser may have had to read one
  // byte beyond a number to see its end, so a byte that cannot belong to the token is stepped over
  // first: for 12} it goes from the brace to the 2, then to the 1.
  size_t Token() const {
    size_t i = Here();
    auto part = [](char c) {
      return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '-' || c == '+' || c == '.' || c == 'E';
    };
    if (!part(text_[i]) && i > 0) --i;
    while (i > 0 && part(text_[i - 1])) --i;
    return i;
  }
  [[noreturn]] void Fail(size_t at, const std::string& what) const { throw Error(Place(text_, file_, at), what); }

  // A value that is not a container, where the counters may not take it.
  bool Scalar(size_t at) {
    if (depth_ == 1 && !skip_ && key_ == "counters") Fail(at, "counters must be an object");
    if (InCounters()) Fail(at, "a counter must be an object: {\"start\": \"0001\", \"step\": 1}");
    if (InCounter())
      Fail(at, key_ == "start" ? "a counter's start must be a string" : "a counter's step must be a whole number");
    return true;
  }
  bool Whole(int64_t n, bool whole) {
    const size_t at = Token();
    if (InCounter() && key_ == "step") {
      if (!whole || n < -1'000'000'000 || n > 1'000'000'000)
        Fail(at, "a counter's step must be a whole number from -1000000000 to 1000000000");
      counters_[name_].step = n;
      return true;
    }
    return Scalar(at);
  }
  bool Open(bool array) {
    const size_t at = Here();
    // False ends this pass at a job nested too deeply.
    if (depth_ >= kMaxJobDepth) return false;  // the job reader reports it
    if (!skip_) {
      if (depth_ == 1 && key_ == "counters") {
        if (array) Fail(at, "counters must be an object");
        in_counters_ = true;
      } else if (depth_ == 1) {
        // the value of another top-level key: passed over to its end
        skip_ = true;
        // The depth this value will have once open. Close ends the skipping only when that same
        // depth closes, so objects and arrays nested in the value leave it on.
        skip_from_ = depth_ + 1;
      } else if (InCounters()) {
        if (array) Fail(at, "a counter must be an object: {\"start\": \"0001\", \"step\": 1}");
        // seen_ holds the keys of one counter at a time. It is emptied here so that the "start" of
        // the counter before cannot satisfy Close for this one.
        seen_.clear();
        counter_at_ = at;
        // Creates the entry now with its default step of 1, which stays when the job gives no
        // "step".
        counters_[name_];
      } else if (InCounter()) {
        Fail(at, key_ == "start" ? "a counter's start must be a string" : "a counter's step must be a whole number");
      }
    }
    ++depth_;
    return true;
  }
  bool Close() {
    // Order matters: the skip is ended by the depth of the container being closed, while the
    // checks below go by the depth around it. Back at 2 a counter has just ended and must have had
    // its "start"; back at 1 "counters" itself has ended.
    if (skip_ && depth_ == skip_from_) skip_ = false;
    --depth_;
    if (!skip_) {
      if (depth_ == 2 && in_counters_ && !seen_.count("start")) Fail(counter_at_, "a counter needs \"start\"");
      if (depth_ == 1 && in_counters_) in_counters_ = false, key_.clear();
    }
    return true;
  }

  std::string_view text_;
  const std::string& file_;
  const char* const* last_;
  std::map<std::string, Counter> counters_;
  size_t depth_ = 0, skip_from_ = 0, counter_at_ = 0;
  bool skip_ = false, in_counters_ = false;
  std::string key_, name_;
  std::set<std::string> seen_;
};

}  // namespace

std::map<std::string, Counter> FindCounters(std::string_view text, const std::string& file) {
  // A cheap test that spares most jobs without counters the extra parse.
  if (text.find("\"counters\"") == std::string_view::npos) return {};
  const char* last = text.data();
  CounterReader reader(text, file, &last);
  // Both iterators carry the address of `last`, the same one the reader was given, so the reader
  // can tell how far the parse has come.
  TrackingIterator first{text.data(), &last}, end{text.data() + text.size(), &last};
  json::sax_parse(first, end, &reader);
  return reader.Take();
}

// ------------------------------------------------------------------ values
Variables::Variables(const VariableInput& input, std::map<std::string, Counter> counters)
    : input_(&input), counters_(std::move(counters)) {
  // `input` is kept by pointer and must outlive this object. Each assignment is split at its first
  // "=", so the value may hold more of them: "code=a=b" sets code to "a=b".
  for (const std::string& assignment : input.set) {
    const size_t eq = assignment.find('=');
    const std::string name = assignment.substr(0, eq);
    if (!fixed_.emplace(name, assignment.substr(eq + 1)).second)
      throw Usage(input.set_option, "\"" + name + "\" is set twice");
  }
  if (input.data) {
    const CsvTable& t = *input.data;
    if (t.rows.empty()) throw Error(t.file, "no rows below the header: the series would have no labels");
    for (size_t c = 0; c < t.header.size(); ++c) {
      const std::string& name = t.header[c];
      columns_[name] = c;
      if (fixed_.count(name)) throw Usage(input.set_option, "\"" + name + "\" is also a column of " + t.file);
    }
  }
  for (const auto& [name, counter] : counters_) {
    if (fixed_.count(name)) throw Error(counter.where, "counter \"" + name + "\" is also given by " + input.set_option);
    if (columns_.count(name))
      throw Error(counter.where, "counter \"" + name + "\" is also a column of " + input.data->file);
  }
  // Makes Expand usable at once. Row 0 cannot run out, since each counter there has its start's
  // own number.
  SelectRow(0);
}

size_t Variables::Rows() const { return input_->data ? input_->data->rows.size() : 1; }

// `row` must be below Rows(), as Value and RowPlace index the data by it. Replacing the counters'
// values also ends the pointers Value gave to the old ones.
void Variables::SelectRow(size_t row) {
  row_ = row;
  row_counters_.clear();
  for (const auto& [name, c] : counters_) {
    uint64_t limit = 1;  // 10^digits
    for (size_t d = 0; d < c.digits; ++d) limit *= 10;
    // first + step * row; a result beyond 64 bits is far past any 18-digit
    // limit, and so runs out as well (32-bit targets have no 128-bit type).
    int64_t n = 0;
    const bool past = __builtin_mul_overflow(c.step, static_cast<int64_t>(row), &n) ||
                      __builtin_add_overflow(n, c.first, &n);
    // Counting down stops at zero and counting up at the width: "98" with step 1 gives "98" and
    // "99", then reaches the limit of 100 and fails at label 3.
    if (past || n < 0 || static_cast<uint64_t>(n) >= limit)
      throw Error(c.where, "counter \"" + name + "\" runs out of its " + std::to_string(c.digits) + " digit" +
                               (c.digits == 1 ? "" : "s") + " at label " + std::to_string(row + 1));
    std::string digits = std::to_string(static_cast<uint64_t>(n));
    // The number is below the limit, so it never has more than c.digits digits and the count of
    // zeros cannot go negative. For "07A004508" at row 1, 4509 becomes "004509" and the value
    // "07A004509".
    digits.insert(0, c.digits - digits.size(), '0');
    std::string value = c.start;
    value.replace(c.digits_at, c.digits, digits);
    row_counters_[name] = std::move(value);
  }
}

std::string Variables::RowPlace() const {
  if (!input_->data) return "";
  return " (the row at " + input_->data->file + ":" + std::to_string(input_->data->row_lines[row_]) + ")";
}

// The order of the lookups does not matter, because the constructor lets no name have two sources.
// Null means the name is unknown.
const std::string* Variables::Value(std::string_view name) const {
  const std::string key(name);
  if (const auto it = fixed_.find(key); it != fixed_.end()) return &it->second;
  if (const auto it = columns_.find(key); it != columns_.end()) return &input_->data->rows[row_][it->second];
  if (const auto it = row_counters_.find(key); it != row_counters_.end()) return &it->second;
  return nullptr;
}

namespace {

// The offset in the job text of byte `index` of a string whose opening quote
// is at `quote`, its escapes undone.
size_t RawOffset(std::string_view text, size_t quote, size_t index) {
  size_t raw = quote + 1, decoded = 0;
  auto hex = [&](size_t at) {
    unsigned v = 0;
    for (size_t k = at; k < at + 4 && k < text.size(); ++k) {
      const char c = text[k];
      v = v * 16 + unsigned(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    return v;
  };
  while (decoded < index && raw < text.size()) {
    if (text[raw] != '\\') {
      ++raw, ++decoded;
      continue;
    }
    if (raw + 1 < text.size() && text[raw + 1] == 'u') {
      const unsigned cp = hex(raw + 2);
      raw += 6;
      // A surrogate pair is one character: twelve bytes in the job, four in UTF-8.
      if (cp >= 0xD800 && cp <= 0xDBFF && raw + 1 < text.size() && text[raw] == '\\' && text[raw + 1] == 'u') {
        raw += 6;
        decoded += 4;
      } else {
        decoded += cp < 0x80 ? 1 : cp < 0x800 ? 2 : 3;
      }
    } else {
      raw += 2, ++decoded;
    }
  }
  return raw;
}

}  // namespace

std::optional<Variables::Problem> Variables::Expand(std::string& s, std::string_view text, size_t quote) const {
  if (s.find("{{") == std::string::npos) return std::nullopt;
  std::string out;
  size_t at = 0;
  // Works from `s` into `out`, so an inserted value is not searched again and a "{{" inside it
  // stays as text. In "SN {{serial}}!" open is 3, close is 11 and the search goes on at 13. On a
  // Problem `s` is left as it was.
  for (;;) {
    const size_t open = s.find("{{", at);
    if (open == std::string::npos) break;
    const size_t close = s.find("}}", open + 2);
    if (close == std::string::npos) return Problem{RawOffset(text, quote, open), "\"{{\" without its \"}}\""};
    const std::string name = Trimmed(std::string_view(s).substr(open + 2, close - open - 2));
    const std::string* value = Value(name);
    if (!value) {
      std::string sources = input_->set_option + ", " +
                            (input_->data ? "a column of " + input_->data->file : input_->data_option + "'s columns") +
                            " or the job's \"counters\"";
      return Problem{RawOffset(text, quote, open), "unknown variable \"" + name + "\" (not in " + sources + ")"};
    }
    out.append(s, at, open - at).append(*value);
    at = close + 2;
  }
  out.append(s, at);
  s = std::move(out);
  return std::nullopt;
}

VariableInput ReadVariables(const std::vector<std::string>& set, const std::optional<std::string>& data) {
  VariableInput input;
  input.set = set;
  if (data) {
    // Read in blocks, so that a file too large is refused before it fills
    // memory.
    constexpr size_t kMaxDataBytes = size_t{256} << 20;
    // "-" is standard input, named "stdin" in errors.
    const bool piped = *data == "-";
    const std::string name = piped ? "stdin" : *data;
    std::ifstream file;
    if (piped) host::SetBinaryMode(0);
    if (!piped) {
      file.open(*data, std::ios::binary);
      if (!file) throw Error(name, std::string("cannot read: ") + std::strerror(errno));
    }
    std::istream& in = piped ? std::cin : file;
    std::string text;
    char block[1 << 16];
    // The last read usually comes up short and fails the stream, but gcount() still tells how many
    // bytes it got; without that test the end of the file would be lost.
    while (in.read(block, sizeof block) || in.gcount() > 0) {
      text.append(block, static_cast<size_t>(in.gcount()));
      if (text.size() > kMaxDataBytes) throw Error(name, "larger than 256 MiB");
    }
    // Reaching the end sets the fail and eof bits, so only bad() marks a real read error.
    if (in.bad()) throw Error(name, std::string("cannot read: ") + std::strerror(errno));
    input.data = ReadCsv(text, name);
  }
  return input;
}

}  // namespace kavro::cli
