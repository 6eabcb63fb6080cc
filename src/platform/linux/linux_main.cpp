#include "platform/linux/linux_main.hpp"

#include <cstdio>

namespace morvane {

// Replaced by the GTK shell.
int linux_main(int, char**) {
  std::fprintf(stderr, "the GTK shell is not built yet\n");
  return 1;
}

}  // namespace morvane
