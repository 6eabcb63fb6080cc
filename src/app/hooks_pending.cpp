// Hooks of subsystems that are not built yet. Each is removed from here when its subsystem lands.
#include <stdexcept>

#include "app/hooks.hpp"

namespace morvane {

void build_tray(App&) { throw std::runtime_error("no tray in this build"); }
void open_history_database(App&, const std::filesystem::path&) {}
void startup_db_maintenance_thread(App&) {}
void recording_sweep_thread() {}
void wal_checkpoint_thread(App&) {}
void quit_checkpoint(App&) {}

}  // namespace morvane
