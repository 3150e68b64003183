// Job files: a JSON description of documents, pages and what is drawn on
// them, checked strictly (unknown keys, wrong types and out-of-range values
// are errors that point at FILE:LINE:COL).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "runner.h"
#include "settings.h"

namespace kavro::cli {

// A place in a job file, for error lines.
struct Where {
  std::string file;
  size_t line = 0, column = 0;  // 1-based; 0 when unknown
  std::string str() const;
};

// An image file drawn at x, y; the path as written, relative to the job file.
struct ImageItem {
  std::string path;
  int32_t x = 0, y = 0;
  Where where;
};

// Text at x, y (the top left of its box) in a face of height dots: a device
// face becomes a field, any other face is rendered by the engine.
struct TextItem {
  std::string text;
  std::string font;
  int32_t height = 0, x = 0, y = 0;
  Where where;
};

using Item = std::variant<ImageItem, host::Rect, TextItem, host::PassThrough>;

struct PageSpec {
  std::vector<Item> items;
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
  bool several_documents = false;  // the "documents" form
};

// Parses and checks a job file's text; `file` names it in errors and the
// documents it does not name. Throws Error.
JobSpec ParseJob(std::string_view text, const std::string& file, const std::string& default_name);

}  // namespace kavro::cli
