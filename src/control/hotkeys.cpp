/*
 * Keeps the platform's global-shortcut registrar and the State::hotkeys map (hotkey to action) in
 * step, and turns presses into actions. register_shortcut_set drops every grab, then registers
 * each configurable row of action_starts under the map lock, using its accelerator from the stored
 * "shortcuts" object or else the row's default. It collects the failures and keeps their texts in
 * State::shortcut_failures. pause_shortcuts empties the registrar and the map while the settings
 * page records keys, and resume_paused_shortcuts rebuilds them only while shortcuts_paused is set.
 * A press is looked up under the lock and then runs hotkey_action_thread on a detached thread.
 */
#include "control/hotkeys.hpp"

#include <exception>
#include <optional>

#include "app/accelerator.hpp"
#include "app/app.hpp"
#include "app/settings.hpp"
#include "base/task_pool.hpp"
#include "base/log.hpp"
#include "control/action_starts.hpp"

namespace morvane {

namespace {

// Inside register_shortcut_set's try blocks, a missing registrar turns each shortcut into an
// ordinary failure. In pause_shortcuts it propagates instead, before shortcuts_paused is set.
HotkeyRegistrar& registrar(App& app) {
  if (!app.platform().hotkeys) throw std::runtime_error("no global-shortcut registrar");
  return *app.platform().hotkeys;
}

// The stored "shortcuts" object; absent when the store cannot be read.
std::optional<Json> stored_shortcuts(App& app) {
  // Any error reading the store counts as no stored object, so every shortcut falls back to its
  // default.
  try {
    return settings_value(app, "shortcuts");
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// With stored {"area":"Ctrl+F1"} the area row gets "Ctrl+F1". With {"area":5}, or a store that is
// not an object, it gets "PrintScreen". A stored "" comes back empty, which turns that shortcut
// off.
std::string accelerator_for(const std::optional<Json>& stored, const ShortcutDefault& shortcut) {
  if (stored && stored->is_object()) {
    auto it = stored->find(std::string(shortcut.name));
    if (it != stored->end() && it->is_string()) return it->get<std::string>();
  }
  return std::string(shortcut.accelerator);
}

}  // namespace

// The handler keeps a reference to app, so app must outlive the registrar's use of it.
void install_shortcut_handler(App& app) {
  if (!app.platform().hotkeys) return;
  app.platform().hotkeys->set_press_handler(
      [&app](const Hotkey& hotkey, KeyState state) { on_global_shortcut(app, hotkey, state); });
}

std::vector<ShortcutFailure> register_shortcut_set(App& app) {
  std::vector<ShortcutFailure> failures;
  const std::optional<Json> stored = stored_shortcuts(app);

  // The lock is held from the release of the old set to the end, so that a transient pair registered in
  // between can never end up grabbed but missing from the map. A poisoned map is rebuilt all the same.
  auto map = app.state().hotkeys.lock_and_clear_poison();
  try {
    registrar(app).unregister_all();
  } catch (const std::exception&) {
    // The old grabs are gone with the map below or were never there; nothing to report.
  }
  map->clear();
  // The whole set is registered again, so nothing stays paused.
  app.state().shortcuts_paused = false;

  for (const ActionStart& start : action_starts()) {
    if (!start.shortcut) continue;
    const ShortcutDefault& shortcut = *start.shortcut;
    const std::string accelerator = accelerator_for(stored, shortcut);
    // An empty accelerator means no key: the row is skipped and is not reported as a failure.
    if (accelerator.empty()) continue;
    // For example: "'PrintScreen' (area) ".
    const std::string label = "'" + accelerator + "' (" + std::string(shortcut.name) + ") ";
    Hotkey hotkey;
    try {
      hotkey = parse_accelerator(accelerator);
    } catch (const std::exception& e) {
      log_line("hotkeys", label + "parse error: " + e.what());
      failures.push_back({shortcut.label, accelerator, e.what(), false});
      continue;
    }
    try {
      registrar(app).register_hotkey(hotkey);
    } catch (const HotkeyHeldElsewhere& e) {
      log_line("hotkeys", label + "failed to register: " + e.what());
      failures.push_back({shortcut.label, accelerator, e.what(), true});
      continue;
    } catch (const std::exception& e) {
      log_line("hotkeys", label + "failed to register: " + e.what());
      failures.push_back({shortcut.label, accelerator, e.what(), false});
      continue;
    }
    (*map)[hotkey] = start.action;
  }
  // Only the accelerator texts are kept in the state for the settings page.
  std::vector<std::string> accelerators;
  for (const ShortcutFailure& f : failures) accelerators.push_back(f.accelerator);
  *app.state().shortcut_failures.lock_and_clear_poison() = std::move(accelerators);
  return failures;
}

std::vector<std::string> register_shortcuts(App& app) {
  std::vector<std::string> accelerators;
  for (const ShortcutFailure& f : register_shortcut_set(app)) accelerators.push_back(f.accelerator);
  return accelerators;
}

std::optional<ShortcutNotice> unavailable_shortcuts_notice(const std::vector<ShortcutFailure>& failures) {
  if (failures.empty()) return std::nullopt;
  ShortcutNotice notice;
  // For example, one failure gets "A shortcut does not work" and two get "Some shortcuts do not
  // work".
  notice.title = failures.size() == 1 ? "A shortcut does not work" : "Some shortcuts do not work";
  for (const ShortcutFailure& f : failures) {
    notice.body += f.accelerator + " (" + std::string(f.label) + ")";
    notice.body += f.held_elsewhere ? ": another program holds it.\n" : ": " + f.cause + ".\n";
  }
  notice.body += "Choose other keys under Settings, Shortcuts.";
  return notice;
}

void pause_shortcuts(App& app) {
  {
    auto map = app.state().hotkeys.lock_and_clear_poison();
    registrar(app).unregister_all();
    map->clear();
    app.state().shortcuts_paused = true;
  }
  // A window that closed while the request travelled has already had its chance to take them up again.
  if (!app.shell().is_visible("settings")) resume_paused_shortcuts(app);
}

void resume_paused_shortcuts(App& app) {
  // The failure list is dropped here. Registering again also clears shortcuts_paused, so a second
  // call does nothing.
  if (app.state().shortcuts_paused) (void)register_shortcuts(app);
}

void on_global_shortcut(App& app, const Hotkey& hotkey, KeyState state) {
  // A release, or any other state, is ignored.
  if (state != KeyState::kPressed) return;
  on_hotkey_event(app, hotkey);
}

void on_hotkey_event(App& app, const Hotkey& hotkey) {
  trace_step("key: on the main loop");
  std::optional<Action> action;
  {
    // A poisoned map drops the press instead of acting on it.
    auto map = app.state().hotkeys.lock_unless_poisoned();
    if (!map) {
      log_line("hotkeys", "press ignored: " + std::string(kPoisonedLockText));
      return;
    }
    auto it = (*map)->find(hotkey);
    if (it == (*map)->end()) return;  // unregistered a moment ago
    action = it->second;
  }
  // The action is copied into the thread after the lock is released, so a long action never holds
  // the map. If the spawn fails, the press is only logged.
  if (!spawn_detached([&app, a = *action] { hotkey_action_thread(app, a); }))
    log_line("hotkeys", "action failed: failed to spawn thread");
}

}  // namespace morvane
