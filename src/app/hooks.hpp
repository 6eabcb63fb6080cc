#pragma once
// The start-up call sites that other subsystems fill. Until a subsystem is built its hook is defined in
// hooks_pending.cpp and does nothing (or fails honestly); the subsystem's own file replaces it.
#include <filesystem>
#include <string>
#include <vector>

namespace morvane {

class App;

// Tray icon and menu; throws std::runtime_error with the cause when there is no tray.
void build_tray(App& app);
// Registers the six configurable shortcuts; answers the accelerator texts that failed (each logged).
std::vector<std::string> register_shortcuts(App& app);
// Opens the history database in the data folder and puts it in the state; throws with the cause. A file
// that holds no history is kept aside under a new name, logged and notified once, and a fresh one opened.
void open_history_database(App& app, const std::filesystem::path& data_dir);
// The three start-up threads' bodies.
void startup_db_maintenance_thread(App& app);
void recording_sweep_thread();
void wal_checkpoint_thread(App& app);
// "PRAGMA wal_checkpoint(TRUNCATE);" under the database lock; skipped when there is no database or its
// lock is poisoned.
void quit_checkpoint(App& app);

}  // namespace morvane
