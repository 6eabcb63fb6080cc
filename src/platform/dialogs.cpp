/*
 * Reads the dialog commands' JSON arguments into FileDialogRequest and MessageDialogRequest
 * through Args and json_read, so a backend receives plain structs. Absent optional keys take
 * defaults, and arguments of the wrong shape throw before any dialog is shown.
 */
#include "platform/dialogs.hpp"

#include "base/command_error.hpp"
#include "base/json_read.hpp"

namespace morvane {

namespace {

// Absence gives nullopt; only a present key is read with args.text.
std::optional<std::string> optional_text(const Args& args, const char* key) {
  if (!json_read::optional_field(args.raw(), key)) return std::nullopt;
  return args.text(key);
}

bool optional_flag(const Args& args, const char* key) {
  // A missing flag counts as false.
  return json_read::optional_field(args.raw(), key) ? args.boolean(key) : false;
}

std::vector<FileDialogFilter> read_filters(const Args& args) {
  if (!json_read::optional_field(args.raw(), "filters")) return {};
  return args.read("filters", [](const Json& v) {
    if (!v.is_array()) throw ConversionError("expected a list of filters, got " + json_read::describe(v));
    std::vector<FileDialogFilter> filters;
    // Each filter needs a text "name" and an "extensions" array; "patterns" may be absent but must
    // be an array when given. An empty extensions array is accepted.
    for (const Json& f : v) {
      FileDialogFilter filter;
      filter.name = json_read::text(json_read::field(json_read::object(f), "name"));
      const Json& extensions = json_read::field(f, "extensions");
      if (!extensions.is_array()) throw ConversionError("expected a list of extensions, got " + json_read::describe(extensions));
      for (const Json& e : extensions) filter.extensions.push_back(json_read::text(e));
      if (const Json* patterns = json_read::optional_field(f, "patterns")) {
        if (!patterns->is_array()) throw ConversionError("expected a list of patterns, got " + json_read::describe(*patterns));
        for (const Json& p : *patterns) filter.patterns.push_back(json_read::text(p));
      }
      filters.push_back(std::move(filter));
    }
    return filters;
  });
}

}  // namespace

FileDialogRequest read_file_dialog_request(std::string_view op, const Json& raw) {
  const Args args(op, raw);
  FileDialogRequest request;
  request.title = optional_text(args, "title");
  request.default_path = optional_text(args, "defaultPath");
  request.filters = read_filters(args);
  request.directory = optional_flag(args, "directory");
  request.multiple = optional_flag(args, "multiple");
  return request;
}

MessageDialogRequest read_message_dialog_request(std::string_view op, const Json& raw) {
  const Args args(op, raw);
  MessageDialogRequest request;
  // "message" is required, unlike the other keys.
  request.message = args.text("message");
  request.title = optional_text(args, "title");
  const std::optional<std::string> kind = optional_text(args, "kind");
  // Matching is exact: a missing kind means info, while "Info" falls through to the error.
  if (!kind || *kind == "info") {
    request.kind = MessageKind::kInfo;
  } else if (*kind == "warning") {
    request.kind = MessageKind::kWarning;
  } else if (*kind == "error") {
    request.kind = MessageKind::kError;
  } else {
    // The rejected kind is quoted through describe, which matches how the other argument errors
    // show values.
    throw CommandError(std::string("invalid args `kind` for command `") + std::string(op) +
                       "`: expected \"info\", \"warning\" or \"error\", got " + json_read::describe(Json(*kind)));
  }
  return request;
}

}  // namespace morvane
