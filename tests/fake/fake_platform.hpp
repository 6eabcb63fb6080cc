#pragma once
// An in-memory platform for unit tests: one fake for each platform interface (fake_shell.hpp,
// fake_screen.hpp, ...), gathered with a fresh temporary root folder.

#include <filesystem>

#include "fake_audio.hpp"
#include "fake_autostart.hpp"
#include "fake_clipboard.hpp"
#include "fake_cursor.hpp"
#include "fake_desktop.hpp"
#include "fake_file_opener.hpp"
#include "fake_hotkeys.hpp"
#include "fake_screen.hpp"
#include "fake_shell.hpp"
#include "fake_tray.hpp"
#include "platform/platform.hpp"

namespace morvane::fake {

// All of the above with a fresh temporary root folder (removed on destruction).
struct FakePlatform {
  FakePlatform();
  ~FakePlatform();
  Platform platform();

  std::filesystem::path root;
  FakeShell shell;
  FakeScreen screen;
  FakeDesktop desktop;
  FakeAutostart autostart;
  FakeHotkeys hotkeys;
  FakeTray tray;
  FakeClipboard clipboard;
  FakeFileOpener files;
  FakeAudioCapture audio;
};

}  // namespace morvane::fake
