/*
 * Registers a plugin operation with the shell. Each call spawns a worker task that answers with
 * the body's JSON, or with the text of what it threw.
 */
#include "app/plugin_ops.hpp"

#include <exception>

#include "app/app.hpp"

namespace morvane {

void add_plugin_op(App& app, std::string name, PluginBody body) {
  app.shell().register_plugin_op(std::move(name), [&app, body = std::move(body)](Invocation&& inv) {
    app.tasks().spawn([&app, body, inv = std::move(inv)] {
      try {
        inv.reply->json(body(app, inv));
      } catch (const std::exception& e) {
        inv.reply->reject(e.what());
      }
    });
  });
}

}  // namespace morvane
