#pragma once
// Taking and emptying the slot of a GIF, video or scrolling session: one rule for all three, so that a
// refusal never poisons the slot.
#include <optional>
#include <string>

#include "app/sessions.hpp"
#include "base/command_error.hpp"
#include "base/guarded.hpp"

namespace morvane {

// The slot of one kind of session: empty while none runs. A poisoned slot counts as empty for the
// questions and stops, and refuses a new session.
template <class Session>
using SessionSlot = Guarded<std::optional<Session>>;

template <class Session>
bool session_running(SessionSlot<Session>& slot) {
  auto held = slot.lock_unless_poisoned();
  return held && (*held)->has_value();
}

// Nothing without a session.
template <class Session>
void request_session_stop(SessionSlot<Session>& slot, bool save) {
  auto held = slot.lock_unless_poisoned();
  if (held && (*held)->has_value()) (**held)->request_stop(save);
}

// Stores the session in the empty slot, or throws CommandError: `busy_text` while a session runs, the
// poisoned-lock text for a poisoned slot. Decided under the lock and thrown after releasing it: an
// exception leaving a held lock would poison the slot, and every later start would be refused.
template <class Session>
void claim_session_slot(SessionSlot<Session>& slot, const Session& session, const std::string& busy_text) {
  std::optional<std::string> refusal;
  {
    auto held = slot.lock_unless_poisoned();
    if (!held)
      refusal = kPoisonedLockText;
    else if ((*held)->has_value())
      refusal = busy_text;
    else
      **held = session;
  }
  if (refusal) throw CommandError(*refusal);
}

// Empties the slot: when its session ends, or when its worker could not be started.
template <class Session>
void empty_session_slot(SessionSlot<Session>& slot) {
  if (auto held = slot.lock_unless_poisoned()) (*held)->reset();
}

}  // namespace morvane
