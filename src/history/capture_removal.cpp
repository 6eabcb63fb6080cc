/*
 * Deletes a capture's files with unlink, counting an already missing file as done. Every step runs
 * even after one fails, and the first failure is the answer: the capture file, then the thumbnail
 * when one is recorded, then the project file.
 */
#include "history/capture_removal.hpp"

#include <unistd.h>

#include <cerrno>

#include "app/data_files.hpp"
#include "base/files.hpp"

namespace morvane {

namespace {

// Any errno other than ENOENT becomes a Failure naming the step and the path.
Result<> remove_file(const char* what, const std::string& path) {
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return {};
  return Failure{std::string("delete ") + what + " " + path, os_error_text(errno)};
}

// The first failure of two steps that both ran.
Result<> first_of(Result<> a, Result<> b) { return a.ok() ? b : a; }

}  // namespace

Result<> remove_capture_companions(App& app, const RemovedCapture& capture) {
  Result<> thumbnail = capture.thumb_path ? remove_file("thumbnail", *capture.thumb_path) : Result<>();
  return first_of(std::move(thumbnail), remove_project_file(app, capture.path));
}

Result<> remove_capture_files(App& app, const RemovedCapture& capture) {
  Result<> file = remove_file("capture", capture.path);
  return first_of(std::move(file), remove_capture_companions(app, capture));
}

}  // namespace morvane
