// The application side of the frozen-screen hand-over (docs/bridge.md): the pixels go into a sealed memfd
// that travels to the page's web process in one user message; the extension there maps it for the page.
#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/linux/shell_impl.hpp"

namespace morvane {

namespace {

// A memfd holding exactly the bytes, sealed against any change: the web process may trust its size and
// contents. -1 on failure.
int sealed_copy(const std::vector<std::uint8_t>& bytes) {
  const int fd = memfd_create("morvane-frozen-screen", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return -1;
  std::size_t done = 0;
  bool ok = ftruncate(fd, static_cast<off_t>(bytes.size())) == 0;
  while (ok && done < bytes.size()) {
    const ssize_t n = pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  ok = ok && fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) == 0;
  if (!ok) {
    std::fprintf(stderr, "[shell] frozen screen not shared: %s\n", std::strerror(errno));
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

bool GtkShell::share_frozen_screen(std::string_view label, std::uint32_t monitor_id, std::uint32_t width,
                                   std::uint32_t height, SharedBytes rgba) {
  if (!impl_->web_extension || !rgba || rgba->size() != static_cast<std::size_t>(width) * height * 4) return false;
  // The copy runs on the calling thread; only the send is on the main loop.
  int fd = sealed_copy(*rgba);
  if (fd < 0) return false;
  const bool sent = impl_->on_main([&] {
    ShellWindow* w = impl_->find(label);
    if (!w) return false;
    GUnixFDList* fds = g_unix_fd_list_new_from_array(&fd, 1);  // owns the descriptor from here on
    fd = -1;
    WebKitUserMessage* message = webkit_user_message_new_with_fd_list(
        kFrozenScreenMessage, g_variant_new("(uuu)", monitor_id, width, height), fds);
    g_object_unref(fds);
    webkit_web_view_send_message_to_page(w->view, message, nullptr, nullptr, nullptr);
    return true;
  });
  if (fd >= 0) ::close(fd);
  return sent;
}

}  // namespace morvane
