/*
 * Registers Enter and Escape as global shortcuts mapped to Confirm and Cancel, or releases them,
 * while holding the lock of the shared hotkey map. A poisoned lock or a key name that fails to
 * parse skips the whole call or that key; on release only entries still mapped to the pair's own
 * action are dropped.
 */
#include "scroll/transient_hotkeys.hpp"

#include <exception>
#include <stdexcept>
#include <string>

#include "app/accelerator.hpp"
#include "app/app.hpp"
#include "base/log.hpp"

namespace morvane {

namespace {

HotkeyRegistrar& registrar(App& app) {
  // Throws when the platform has no registrar; both callers catch it, logging on register and
  // ignoring it on release.
  if (!app.platform().hotkeys) throw std::runtime_error("no global-shortcut registrar");
  return *app.platform().hotkeys;
}

struct TransientKey {
  const char* name;
  Action action;
};
constexpr TransientKey kTransientKeys[] = {{"Enter", Action::kConfirm}, {"Escape", Action::kCancel}};

}  // namespace

void set_transient_hotkeys(App& app, bool on) {
  auto map = app.state().hotkeys.lock_unless_poisoned();
  if (!map) return;
  for (const TransientKey& key : kTransientKeys) {
    Hotkey hotkey;
    try {
      hotkey = parse_accelerator(key.name);
    } catch (const std::exception&) {
      continue;
    }
    if (on) {
      try {
        // The map entry is written only after the platform accepted the key, and it replaces any
        // action that key had.
        registrar(app).register_hotkey(hotkey);
        (**map)[hotkey] = key.action;
      } catch (const std::exception& e) {
        log_line("hotkeys", std::string("transient '") + key.name + "' failed to register: " + e.what());
      }
    } else {
      // Only the pair's own entries: a configured shortcut on the same key stays registered.
      auto it = (*map)->find(hotkey);
      if (it == (*map)->end() || it->second != key.action) continue;
      try {
        registrar(app).unregister_hotkey(hotkey);
      } catch (const std::exception&) {
        // Nothing more to release.
      }
      (*map)->erase(it);
    }
  }
}

}  // namespace morvane
