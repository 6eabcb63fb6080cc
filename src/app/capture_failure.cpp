/*
 * Routes every failure report through one event for the pages, plus a desktop notification only
 * while the main window is hidden. Recording failures and warnings first emit an event of their
 * own, so the recorder pages hear of them before the shared report goes out.
 */
#include "app/capture_failure.hpp"

#include <cctype>

#include "app/app.hpp"

namespace morvane {

namespace {

void tell(App& app, const char* title, const std::string& message) {
  app.shell().emit("capture-failed", Json{{"message", message}});
  if (app.shell().is_visible("main")) return;  // its toast says it
  // With no desktop service the notification is skipped. The notification's own result is ignored,
  // because the event has already gone out.
  if (Desktop* desktop = app.platform().desktop) (void)desktop->notify(title, message);
}

}  // namespace

void report_capture_failure(App& app, const std::string& message) { tell(app, "Capture failed", message); }

void report_recording_failure(App& app, const std::string& message) {
  app.shell().emit("recording-error", Json{{"message", message}});
  tell(app, "Recording failed", message);
}

void report_recording_warning(App& app, std::string_view message) {
  app.shell().emit("recording-warning", Json{{"message", message}});
  if (app.shell().is_visible("main")) return;
  if (Desktop* desktop = app.platform().desktop) (void)desktop->notify("Recording warning", std::string(message));
}

std::string failure_message(std::string_view what, const std::string& cause) {
  std::string text(what);
  // The cast through unsigned char keeps bytes above 127 inside toupper's defined range of
  // arguments.
  if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return text + " failed: " + cause;
}

}  // namespace morvane
