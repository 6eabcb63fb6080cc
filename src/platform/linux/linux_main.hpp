#pragma once

namespace morvane {

// Builds the Linux platform, the application and its shell, and runs the event loop; never returns while
// the process lives (the tray's quit ends it).
int linux_main(int argc, char** argv);

}  // namespace morvane
