/*
 * Emits "history-changed" with a null payload through the app's shell.
 */
#include "history/events.hpp"

#include "app/app.hpp"

namespace morvane {

void notify_history_changed(App& app) { app.shell().emit("history-changed", nullptr); }

}  // namespace morvane
