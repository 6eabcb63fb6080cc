#include "control/process_plugin.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "app/app.hpp"
#include "app/plugin_ops.hpp"
#include "base/json_read.hpp"
#include "control/quit.hpp"

namespace morvane {

void register_process_plugin(App& app, std::filesystem::path executable) {
  // Answered only when the new image could not be started.
  add_plugin_op(app, "plugin:process|restart", [executable](App& app, const Invocation&) -> Json {
    prepare_exit(app);  // the quit sequence's steps, then the new program instead of the end
    std::fflush(stdout);
    std::fflush(stderr);
    std::vector<std::string> args = app.args();
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Every descriptor of ours is close-on-exec, the instance lock included: the new image claims it anew.
    ::execv(executable.c_str(), argv.data());
    const int first = errno;
    ::execv("/proc/self/exe", argv.data());
    throw std::runtime_error(std::string("restart failed: ") + std::strerror(first));
  });
  // Not through add_plugin_op: the call is answered only when its code is not a number, and the quit
  // sequence, not a reply, is its end.
  app.shell().register_plugin_op("plugin:process|exit", [&app](Invocation&& inv) {
    int code = 0;
    try {
      if (const Json* c = json_read::optional_field(inv.args, "code")) code = json_read::i32(*c);
    } catch (const std::exception& e) {
      return inv.reply->reject(std::string("invalid args `code` for plugin:process|exit: ") + e.what());
    }
    // The call is kept unanswered: the page never sees a reply from a process that is ending.
    app.tasks().spawn([&app, code, inv = std::move(inv)] { quit_app(app, code); });
  });
}

}  // namespace morvane
