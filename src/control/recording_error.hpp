#pragma once
// The reporter of recording failures: one log line, and the pages are told ("recording-error").
#include <string>
#include <string_view>

namespace morvane {

class App;

// Prints "[tray] <what> failed: <message>" and reports the failure (app/capture_failure.hpp): "recording-error"
// {"message": message} and the user is told.
void emit_recording_error(App& app, std::string_view what, const std::string& message);

}  // namespace morvane
