/*
 * enable counts every call, refused ones too, and a refusal leaves the flag as it was.
 */
#include "fake_autostart.hpp"

#include <stdexcept>

namespace morvane::fake {

void FakeAutostart::enable() {
  ++enable_calls;
  if (fail) throw std::runtime_error("fake registrar refused");
  enabled = true;
}
void FakeAutostart::disable() { enabled = false; }

}  // namespace morvane::fake
