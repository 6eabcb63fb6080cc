#pragma once
// Everything the system's code asks of the platform, in one place. The Linux build fills it from
// platform/linux; unit tests fill it with the fake of tests/fake.
#include "platform/audio.hpp"
#include "platform/clipboard.hpp"
#include "platform/desktop.hpp"
#include "platform/file_opener.hpp"
#include "platform/hotkeys.hpp"
#include "platform/screen.hpp"
#include "platform/shell.hpp"
#include "platform/tray.hpp"

namespace morvane {

struct Platform {
  Shell* shell = nullptr;
  Screen* screen = nullptr;
  Desktop* desktop = nullptr;
  Autostart* autostart = nullptr;
  HotkeyRegistrar* hotkeys = nullptr;
  Tray* tray = nullptr;
  Clipboard* clipboard = nullptr;
  FileOpener* files = nullptr;
  AudioCapture* audio = nullptr;  // null: every track and meter fails to open, the device list is empty
};

}  // namespace morvane
