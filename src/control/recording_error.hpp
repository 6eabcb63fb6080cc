#pragma once
// The reporter of recording failures: one log line, and the pages are told ("recording-error").
#include <string>
#include <string_view>

namespace morvane {

class App;

// Prints "[tray] <what> failed: <message>" and emits "recording-error" {"message": message}.
void emit_recording_error(App& app, std::string_view what, const std::string& message);

}  // namespace morvane
