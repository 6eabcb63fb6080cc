// The application side of the frozen-screen hand-over (docs/bridge.md): the pixels go into a memfd sealed
// against any change of size, which travels to the page's web process in one user message; the extension
// there maps it for the page. Each window keeps its memfd and the next screen of the same size is written
// into the same pages: new shared memory costs a page fault per 4 KiB on first touch, rewriting does not.
#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <utility>

#include "base/log.hpp"
#include "platform/linux/shell_impl.hpp"

namespace morvane {

namespace {

// How long a hand-over waits for a window just shown to map: it comes within tens of milliseconds; without
// a window manager at once.
constexpr int kMapWaitMs = 100;

// A memfd of exactly `bytes`, sealed against growing and shrinking: the web process may trust its size.
// -1 on failure.
int sized_memfd(std::size_t bytes) {
  const int fd = memfd_create("morvane-frozen-screen", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return -1;
  if (ftruncate(fd, static_cast<off_t>(bytes)) != 0 ||
      fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool write_all(int fd, const std::vector<std::uint8_t>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool GtkShell::share_frozen_screen(std::string_view label, std::uint32_t monitor_id, std::uint32_t width,
                                   std::uint32_t height, SharedBytes rgba) {
  const std::size_t bytes = static_cast<std::size_t>(width) * height * 4;
  if (!impl_->web_extension || !rgba || rgba->size() != bytes) return false;
  // The window's memfd, taken over by this thread while it is filled (-1: none of this size).
  std::shared_ptr<MapWaiter> waiter;
  const bool off_main = !on_main_thread();
  const std::optional<int> kept = impl_->on_main([&]() -> std::optional<int> {
    ShellWindow* w = impl_->find(label);
    if (!w) return std::nullopt;
    if (off_main && !w->warming && gtk_widget_get_visible(w->window) && !w->map_seen) {
      waiter = std::make_shared<MapWaiter>();
      w->map_waiters.push_back(waiter);
    }
    int fd = std::exchange(w->frozen_fd, -1);
    if (fd >= 0 && w->frozen_fd_bytes != bytes) {
      ::close(fd);
      fd = -1;
    }
    return fd;
  });
  if (!kept) return false;
  // A window just shown is let map first: the copy, the page's work on the screen it is handed and its
  // load that follows held up the display's map of the window by some 5-10 ms (the window manager's and
  // the server's share of the machine).
  if (waiter) {
    std::unique_lock<std::mutex> l(waiter->mutex);
    waiter->cv.wait_for(l, std::chrono::milliseconds(kMapWaitMs), [&] { return waiter->mapped; });
  }
  if (trace_enabled() && waiter) trace_step("shell: map awaited");
  // The copy runs on the calling thread; only the send is on the main loop.
  int fd = *kept >= 0 ? *kept : sized_memfd(bytes);
  if (fd < 0 || !write_all(fd, *rgba)) {
    log_format("shell", "frozen screen not shared: %s", std::strerror(errno));
    if (fd >= 0) ::close(fd);
    return false;
  }
  trace_step("shell: memfd filled");
  const bool sent = impl_->on_main([&] {
    ShellWindow* w = impl_->find(label);
    if (!w) return false;
    GUnixFDList* fds = g_unix_fd_list_new();
    const bool attached = g_unix_fd_list_append(fds, fd, nullptr) >= 0;  // a duplicate; the window keeps fd
    if (attached) {
      WebKitUserMessage* message = webkit_user_message_new_with_fd_list(
          kFrozenScreenMessage, g_variant_new("(uuu)", monitor_id, width, height), fds);
      webkit_web_view_send_message_to_page(w->view, message, nullptr, nullptr, nullptr);
    }
    g_object_unref(fds);
    if (w->frozen_fd >= 0) ::close(w->frozen_fd);
    w->frozen_fd = fd;
    w->frozen_fd_bytes = bytes;
    fd = -1;
    return attached;
  });
  if (fd >= 0) ::close(fd);
  return sent;
}

}  // namespace morvane
