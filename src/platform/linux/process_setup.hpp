#pragma once
// What the process itself needs from the toolkit and the display before anything else runs, and its
// answer to the termination signals. Kept here so that the entry point includes no toolkit header.
#include <filesystem>
#include <functional>
#include <string>

namespace morvane {

// Makes Xlib safe for the threads that open connections of their own (capture, hotkeys, recorders), and
// lets the web processes paint on the processor where there is no GPU. Call first, before any other
// thread starts.
void init_linux_process();

// The names the desktop shows for the program (its class and its title).
void set_program_names(const std::string& program_name, const std::string& application_name);

// $XDG_CACHE_HOME (or ~/.cache).
std::filesystem::path user_cache_dir();

// Runs `quit` on the main loop when SIGTERM or SIGINT arrives (a session end or a plain kill). `quit` must
// not return: it ends the process.
void on_termination_signals(std::function<void()> quit);

}  // namespace morvane
