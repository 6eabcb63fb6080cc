#pragma once
// How a page's plugin operation ("plugin:<plugin>|<op>") is registered with the shell: its body runs on the
// worker pool (it may block on files, locks and the network) and the call is answered once, with the JSON
// the body returns or the text of what it threw.
#include <functional>
#include <string>

#include "base/json.hpp"
#include "platform/shell.hpp"

namespace morvane {

class App;

using PluginBody = std::function<Json(App&, const Invocation&)>;

void add_plugin_op(App& app, std::string name, PluginBody body);

}  // namespace morvane
