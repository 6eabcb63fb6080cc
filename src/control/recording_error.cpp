/*
 * Logs "[tray] <what> failed: <message>", then passes the message to report_recording_failure.
 */
#include "control/recording_error.hpp"

#include <exception>

#include "app/app.hpp"
#include "app/capture_failure.hpp"
#include "base/log.hpp"

namespace morvane {

void emit_recording_error(App& app, std::string_view what, const std::string& message) {
  log_format("tray", "%.*s failed: %s", static_cast<int>(what.size()), what.data(), message.c_str());
  report_recording_failure(app, message);
}

}  // namespace morvane
