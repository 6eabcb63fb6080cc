#pragma once
// The Enter/Escape pair a scrolling capture registers while it runs. Its entries share the hotkey map
// (State::hotkeys) with the configurable shortcuts of control/hotkeys.hpp.
namespace morvane {

class App;

// Registers (on) or releases (off) Enter -> Confirm and Escape -> Cancel around a scrolling capture.
void set_transient_hotkeys(App& app, bool on);

}  // namespace morvane
