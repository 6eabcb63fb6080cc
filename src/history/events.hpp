#pragma once
// The one announcement that the history's rows changed.
namespace morvane {

class App;

// Emits "history-changed" with a null payload to every window (the main page reloads its list). Never
// fails: Shell::emit does not throw.
void notify_history_changed(App& app);

}  // namespace morvane
