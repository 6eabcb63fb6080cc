// Feeds the command router what a page could send: "<command name>\n<argument JSON>". The App runs on the
// fake platform with a real data folder (settings, history database, captures) in a temporary root.
// Every call must answer exactly once; a refusal must say why; nothing may crash, hang or trip the
// sanitizers. A name that is not a command picks one by its first byte, so every input reaches a body;
// arguments that are not JSON become one text argument under a key named by their first line, so the
// readers also see bytes that are not UTF-8.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "app/router.hpp"
#include "control/command_table.hpp"
#include "fake_platform.hpp"
#include "history/maintenance.hpp"

namespace {

using namespace morvane;

struct World {
  World() { open_history_database(app, *app.data_dir()); }
  fake::FakePlatform fake;
  TaskPool tasks{4};
  App app{fake.platform(), tasks, {"morvane"}};
};

World& world() {
  // Detached jobs a command starts keep using the App: it lives for the whole process.
  static World* w = new World();
  return *w;
}

constexpr const char* kLabels[] = {"main", "capture-overlay-0", "qao", "settings", "annotate", "pin-1", "gif-toolbar",
                                   "video-toolbar", "scroll-controls", "history", "background", "ocr"};

[[noreturn]] void fault(const std::string& what, std::string_view name, const Json& args) {
  std::fprintf(stderr, "router fuzz: %s: %.*s %s\n", what.c_str(), static_cast<int>(name.size()), name.data(),
               args.dump(-1, ' ', true, Json::error_handler_t::replace).substr(0, 2000).c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  World& w = world();
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = input.find('\n');
  const std::string_view name = input.substr(0, newline);
  const std::string_view body = newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);

  const auto table = command_table();
  const CommandEntry* entry = nullptr;
  for (const CommandEntry& e : table)
    if (e.body && e.name == name) entry = &e;
  for (std::size_t i = name.empty() ? 0 : static_cast<std::uint8_t>(name[0]); !entry && i < 256 + table.size(); ++i)
    if (table[i % table.size()].body) entry = &table[i % table.size()];
  if (!entry) return 0;

  Json args = Json::parse(body, nullptr, false);
  if (args.is_discarded() || !args.is_object()) {
    // The bridge hands bodies only objects; other bytes arrive here as one text value.
    const std::size_t key_end = body.find('\n');
    args = Json::object();
    args[std::string(body.substr(0, std::min<std::size_t>(key_end, 32)))] =
        std::string(key_end == std::string_view::npos ? body : body.substr(key_end + 1));
  }

  Invocation invocation;
  invocation.command = std::string(entry->name);
  invocation.args = args;
  invocation.window_label = kLabels[size % std::size(kLabels)];
  auto reply = std::make_shared<fake::RecordingReply>();
  invocation.reply = reply;
  Router::execute(w.app, *entry, invocation);

  if (reply->answers() != 1) fault("answered " + std::to_string(reply->answers()) + " times", entry->name, args);
  if (const auto text = reply->rejection(); text && text->empty()) fault("refused without a reason", entry->name, args);

  // The fakes keep what they were given; a long run must not grow without end.
  {
    std::lock_guard lock(w.fake.clipboard.mutex);
    w.fake.clipboard.images.clear();
    w.fake.clipboard.texts.clear();
  }
  w.fake.shell.clear_events();
  return 0;
}
