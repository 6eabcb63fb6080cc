#pragma once
// The global shortcuts: the configurable ones from the settings (their actions' rows in
// control/action_starts.cpp give their order and defaults), and what a press does. The hotkey map
// (State::hotkeys) holds exactly the hotkeys registered here and by the scrolling capture's transient pair
// (scroll/transient_hotkeys.hpp), and not unregistered since.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/action.hpp"
#include "platform/hotkeys.hpp"

namespace morvane {

class App;

// A configured shortcut that could not be registered.
struct ShortcutFailure {
  std::string_view label;  // of its action's shortcut (control/action_starts.cpp)
  std::string accelerator;
  std::string cause;
  bool held_elsewhere = false;  // another program holds the key combination
};

// Registers the configurable shortcuts from the settings; answers those that failed (each logged),
// in registration order. Their accelerators are kept in State::shortcut_failures for the settings page.
std::vector<ShortcutFailure> register_shortcut_set(App& app);
// The same, answering only the accelerator texts that failed.
std::vector<std::string> register_shortcuts(App& app);

// The notification that tells the user which shortcuts do not work and why; nullopt when all do.
struct ShortcutNotice {
  std::string title;
  std::string body;
};
std::optional<ShortcutNotice> unavailable_shortcuts_notice(const std::vector<ShortcutFailure>& failures);

// The settings page's key recorder: releases every grab while it listens (a grabbed key never reaches the
// page). Only the visible settings window holds them aside: when it is already gone, they come back at once.
void pause_shortcuts(App& app);
// Registers the shortcuts again when they are still paused: the settings window closed or hid while a
// recorder listened, and its page never asked for them back.
void resume_paused_shortcuts(App& app);

// Makes the registrar report presses to on_global_shortcut on the main thread. Called once at start-up.
void install_shortcut_handler(App& app);

// The registrar's handler: a press looks its hotkey up and starts the action; a release does nothing.
void on_global_shortcut(App& app, const Hotkey& hotkey, KeyState state);
void on_hotkey_event(App& app, const Hotkey& hotkey);

// The body of the thread that one press starts.
void hotkey_action_thread(App& app, Action action);

}  // namespace morvane
