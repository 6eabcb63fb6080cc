#pragma once
// The autostart entry as a flag, with a refusal on demand.
#include "platform/desktop.hpp"

namespace morvane::fake {

class FakeAutostart : public Autostart {
 public:
  void enable() override;
  void disable() override;
  bool is_enabled() override { return enabled; }
  bool enabled = false;
  bool fail = false;
  int enable_calls = 0;
};

}  // namespace morvane::fake
