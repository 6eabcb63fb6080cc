/*
 * Sorts the command table into buckets by name length and resolves an invocation's name through
 * them. A matched call goes to the worker pool, where execute turns the body's output into a bytes
 * or JSON reply, or any exception into a rejection.
 */
#include "app/router.hpp"

#include <cstring>

#include "app/app.hpp"

namespace morvane {

// Names longer than kMaxName go into no bucket, so find never returns them. Duplicate names keep
// table order, and the first one wins.
Router::Router(App& app, std::span<const CommandEntry> table) : app_(app) {
  for (const auto& entry : table)
    if (entry.name.size() <= kMaxName) by_length_[entry.name.size()].push_back(&entry);
}

const CommandEntry* Router::find(std::string_view name) const {
  if (name.size() > kMaxName) return nullptr;
  for (const CommandEntry* e : by_length_[name.size()])
    if (std::memcmp(e->name.data(), name.data(), name.size()) == 0) return e;
  return nullptr;
}

bool Router::handle(Invocation&& invocation) {
  const CommandEntry* entry = find(invocation.command);
  if (!entry) return false;
  App& app = app_;
  // The invocation is moved into the task only after a match. A false return leaves the caller's
  // invocation untouched, so another handler can still take it.
  app.tasks().spawn([&app, entry, inv = std::move(invocation)]() mutable { execute(app, *entry, inv); });
  return true;
}

void Router::execute(App& app, const CommandEntry& entry, Invocation& invocation) {
  // Every path answers exactly once, whatever the body throws.
  try {
    const Args args(entry.name, invocation.args);
    const CommandCall call{entry.name, args, invocation.window_label};
    CommandOutput out = entry.body(app, call);
    if (auto* bytes = std::get_if<std::vector<std::uint8_t>>(&out))
      invocation.reply->bytes(std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes)));
    else if (auto* shared = std::get_if<SharedOutput>(&out))
      invocation.reply->bytes(std::move(shared->bytes));
    else
      invocation.reply->json(std::get<Json>(out));
  } catch (const std::exception& e) {  // CommandError, PoisonedLock and the rest: their text is the reply
    invocation.reply->reject(e.what());
  } catch (...) {
    invocation.reply->reject("unknown error");
  }
}

}  // namespace morvane
