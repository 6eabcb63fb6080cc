#pragma once
// A private X server for one integration test binary: Xvfb on a display number it picks itself, with openbox
// when asked, so that tests running in parallel never see each other's windows.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "programs.hpp"

namespace morvane::test {

class XServer {
 public:
  // `extra_args` go on Xvfb's command line (e.g. "-extension", "MIT-SHM" for a server without shared memory).
  XServer(const std::string& screen = "1280x800x24", bool window_manager = true,
          const std::vector<std::string>& extra_args = {}) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    std::vector<std::string> args = {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen,
                                     "-nolisten", "tcp", "-noreset"};
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    xvfb_ = spawn(args, "", fds[1]);
    close(fds[1]);
    std::string number;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
    close(fds[0]);
    if (number.empty()) throw std::runtime_error("Xvfb did not start");
    display = ":" + number;
    if (window_manager) {
      wm_ = spawn({"openbox", "--sm-disable"}, display);
      wait_for_window_manager();
    }
  }
  ~XServer() {
    stop(wm_);
    stop(xvfb_);
  }
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  // Ends the server (for tests of a display that goes away).
  void kill_server() {
    stop(wm_);
    wm_ = -1;
    stop(xvfb_);
    xvfb_ = -1;
  }

  std::string display;
  // The Xvfb process (benchmarks read its scheduling figures from /proc).
  pid_t server_pid() const { return xvfb_; }

 private:
  void wait_for_window_manager() {
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const char name[] = "_NET_SUPPORTING_WM_CHECK";
    auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof(name) - 1, name), nullptr);
    bool ready = false;
    for (int i = 0; i < 250 && !ready; ++i) {
      auto* reply = xcb_get_property_reply(
          c, xcb_get_property(c, 0, s->root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
      ready = reply && xcb_get_property_value_length(reply) == 4;
      std::free(reply);
      if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::free(atom);
    xcb_disconnect(c);
    if (!ready) throw std::runtime_error("openbox did not start");
    // Let the window manager finish its start-up before windows are mapped.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }

  pid_t xvfb_ = -1;
  pid_t wm_ = -1;
};

}  // namespace morvane::test
