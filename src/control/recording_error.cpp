#include "control/recording_error.hpp"

#include <cstdio>
#include <exception>

#include "app/app.hpp"

namespace morvane {

void emit_recording_error(App& app, std::string_view what, const std::string& message) {
  std::fprintf(stderr, "[tray] %.*s failed: %s\n", static_cast<int>(what.size()), what.data(), message.c_str());
  std::fflush(stderr);
  app.shell().emit("recording-error", Json{{"message", message}});
}

}  // namespace morvane
