#pragma once
// The IPC command router: exact-name lookup over the command table, then one worker-pool task per call that
// reads the arguments, runs the body and answers once.
#include <cstdint>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json.hpp"
#include "base/json_read.hpp"
#include "platform/shell.hpp"

namespace morvane {

class App;

// Raw bytes a body shares with their owner instead of copying them (a session's frozen screen).
struct SharedOutput {
  SharedBytes bytes;
};

// What a body answers: JSON, or raw bytes (get_capture_bitmap only), owned or shared. Failures are thrown
// as CommandError.
using CommandOutput = std::variant<Json, std::vector<std::uint8_t>, SharedOutput>;

struct CommandCall {
  std::string_view name;
  const Args& args;
  std::string_view window_label;
};

using CommandBody = CommandOutput (*)(App& app, const CommandCall& call);

struct CommandEntry {
  std::string_view name;
  CommandBody body;
};

class Router {
 public:
  Router(App& app, std::span<const CommandEntry> table);

  // Called on the event-loop thread; never blocks. False when no command has that name.
  bool handle(Invocation&& invocation);

  // Exact, case-sensitive lookup; null when absent.
  const CommandEntry* find(std::string_view name) const;

  // Runs one call to the end on the calling thread (the task body; tests call it directly).
  static void execute(App& app, const CommandEntry& entry, Invocation& invocation);

 private:
  App& app_;
  // Entries grouped by name length: lookup is one length test and a few compares within the group.
  static constexpr std::size_t kMaxName = 32;
  std::vector<const CommandEntry*> by_length_[kMaxName + 1];
};

}  // namespace morvane
