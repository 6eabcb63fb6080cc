#pragma once
// The plugin operations the pages call through the bridge beside the application commands: the key-value
// store, page-to-page events, the current window, the app's identity, log-in start and the global
// shortcuts (the updater is app/net/updater_plugin.hpp).
// Names are "plugin:<plugin>|<op>"; docs/bridge.md lists them.

namespace morvane {

class App;

void register_core_plugins(App& app);

}  // namespace morvane
