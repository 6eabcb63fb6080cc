/*
 * Gives a test one fake of each platform interface plus a fresh temporary folder, which the
 * destructor deletes; platform() returns pointers into this object, so that Platform must not
 * outlive it.
 */
#include "fake_platform.hpp"

#include <stdlib.h>

#include <stdexcept>
#include <string>
#include <system_error>

namespace morvane::fake {

namespace {
std::filesystem::path make_root() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "morvane-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  return tmpl;
}
}  // namespace

// root is declared before desktop, so the folder already exists when desktop receives it.
FakePlatform::FakePlatform() : root(make_root()), desktop(root) {}
FakePlatform::~FakePlatform() {
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

Platform FakePlatform::platform() {
  Platform p;
  p.shell = &shell;
  p.screen = &screen;
  p.desktop = &desktop;
  p.autostart = &autostart;
  p.hotkeys = &hotkeys;
  p.tray = &tray;
  p.clipboard = &clipboard;
  p.files = &files;
  p.audio = &audio;
  return p;
}

}  // namespace morvane::fake
