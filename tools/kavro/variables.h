// Variables of a job file: "{{name}}" in any of its strings takes a value
// from --set NAME=VALUE, from a column of the --data CSV file (one label
// series row by row, the header naming the columns) or from one of the job's
// "counters", which count up from a start such as "07A004508" row by row,
// keeping its letters and its width.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavro::cli {

// A CSV file as read: the header's names and the rows below it, each with
// the line it starts on. Fields may be quoted ("a ""b"", c"), a quoted field
// may hold commas and line breaks, and lines end in LF or CRLF.
struct CsvTable {
  std::string file;
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
  std::vector<size_t> row_lines;  // the line each row starts on, from 1
};

// Reads a CSV file's text strictly: every row has the header's number of
// fields, a quote opens a field only at its start and closes it only before
// a comma or the end of the line, the text is UTF-8 (a leading byte order
// mark is dropped), and the header's names are distinct and not empty.
// Throws Error at FILE:LINE:COL.
CsvTable ReadCsv(std::string_view text, const std::string& file);

// One counter of the job: its start's text and where in it the digits that
// count are (its last run of digits).
struct Counter {
  std::string start;
  size_t digits_at = 0, digits = 0;
  uint64_t first = 0;  // the number those digits hold
  int64_t step = 1;
  std::string where;  // FILE:LINE:COL of its start, for errors
};

// What the command line gives.
struct VariableInput {
  std::vector<std::string> set;      // NAME=VALUE, in order
  std::optional<CsvTable> data;      // --data
  std::string set_option = "--set";  // as named in errors
  std::string data_option = "--data";
};

// Every value that a "{{name}}" can take for the row being read, made from
// the command line and the job's counters.
class Variables {
 public:
  // Checks that no name has two sources. `counters` come from the job text
  // (FindCounters). Throws Error.
  Variables(const VariableInput& input, std::map<std::string, Counter> counters);

  // The labels the job makes: one per row of the data, or one without it.
  size_t Rows() const;
  // Sets the row whose values Expand gives. Throws Error when a counter
  // runs out of its digits at this row.
  void SelectRow(size_t row);
  // Where the selected row is, for errors: " (row at FILE:LINE)", or "".
  std::string RowPlace() const;

  // Replaces every "{{name}}" in `s`, a string of the job whose opening
  // quote is at byte `quote` of `text`. An unknown name or an unclosed "{{"
  // gives what is wrong and its byte offset in `text`.
  struct Problem {
    size_t offset;
    std::string what;
  };
  std::optional<Problem> Expand(std::string& s, std::string_view text, size_t quote) const;

 private:
  const std::string* Value(std::string_view name) const;

  const VariableInput* input_;
  std::map<std::string, std::string> fixed_;  // from --set
  std::map<std::string, size_t> columns_;     // the data's columns
  std::map<std::string, Counter> counters_;
  std::map<std::string, std::string> row_counters_;  // the counters' values at the row
  size_t row_ = 0;
};

// The command line's variables: the --set assignments (each NAME=VALUE,
// checked by the option) and the --data file, read. Throws Error.
VariableInput ReadVariables(const std::vector<std::string>& set, const std::optional<std::string>& data);

// The job's top-level "counters" object, read ahead of the job itself (a
// string may use a counter before the job names it):
// {"serial": {"start": "07A004508", "step": 1}}. Its mistakes are Errors at
// FILE:LINE:COL; a job that is not valid JSON gives no counters here (the
// job reader reports it).
std::map<std::string, Counter> FindCounters(std::string_view text, const std::string& file);

}  // namespace kavro::cli
