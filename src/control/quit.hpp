#pragma once
// The one way out of the process, whoever asks: the tray's "Quit", SIGTERM and SIGINT (a logout, a plain
// kill), the pages' plugin:process|exit, the main loop's end; the restart after an update runs the same
// steps before it replaces the process.
//
//   1. A running GIF or video recording is stopped and saved as its Stop does. The main loop goes on
//      serving meanwhile (the recorder closes its windows and registers the file through it), for at most
//      kRecordingFinishLimit: a session that logs out sends SIGKILL a few seconds after SIGTERM.
//   2. The exit steps (kExitSteps in quit.cpp), in order, on the main thread.
//   3. The process ends with the exit code, without static destructors (detached threads outlive them).
#include <chrono>

namespace morvane {

class App;

inline constexpr std::chrono::milliseconds kRecordingFinishLimit{4000};

// From any thread; a request while the process is already quitting is ignored. On the main thread it
// returns at once when a recording is finishing (the loop must keep running for it); otherwise the
// process ends before it returns.
void quit_app(App& app, int exit_code = 0);

// Steps 1 and 2, waited for; not on the main thread (step 1 needs the loop). The restart's way out.
void prepare_exit(App& app);

// Steps 2 and 3 on the calling thread: the way out once no loop runs (nothing can finish a recording then).
[[noreturn]] void quit_now(App& app, int exit_code = 0);

}  // namespace morvane
