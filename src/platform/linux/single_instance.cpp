/*
 * Lets one process per user own an instance folder and receive the launches of later processes.
 * claim() checks the folder, takes a non-blocking exclusive flock on instance.lock and, on
 * success, removes any old socket file, then binds and listens on instance.sock. A process that
 * loses the lock calls hand_over(), which sends one JSON object, half-closes and waits for "ok\n".
 * listen() starts a detached thread that polls the socket and an eventfd and serves one client at
 * a time, calling the callback before acknowledging. The Listener is shared by the guard and that
 * thread, and listen() needs a claim() that returned kFirst.
 */
#include "platform/linux/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "base/json.hpp"
#include "base/log.hpp"

namespace morvane {

namespace fs = std::filesystem;

namespace {

// 1 << 20 is 1,048,576 bytes, the cap on one hand-over message.
constexpr std::size_t kMaxMessageBytes = 1 << 20;

// Reads errno when called, so it must run before anything else can change errno.
std::runtime_error sys_error(const std::string& step) {
  return std::runtime_error(step + " failed: " + std::strerror(errno));
}

sockaddr_un socket_address(const fs::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string p = path.string();
  // The check also rejects a path exactly as long as sun_path, because the terminating NUL needs a
  // byte too.
  if (p.size() >= sizeof(addr.sun_path)) throw std::runtime_error("socket path too long: " + p);
  std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
  return addr;
}

// The folder must be ours alone: a real directory (not a link), owned by this user, closed to others.
void ensure_private_dir(const fs::path& dir) {
  // EEXIST is accepted so an existing folder passes here, and the lstat check below then decides.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) throw sys_error("create " + dir.string());
  struct stat st{};
  if (::lstat(dir.c_str(), &st) != 0) throw sys_error("inspect " + dir.string());
  // lstat does not follow links, so a symlink fails S_ISDIR, and any group or other permission bit
  // fails the 077 mask.
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0)
    throw std::runtime_error("instance folder " + dir.string() + " is not a private folder of this user");
}

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    // MSG_NOSIGNAL makes a closed peer give an error instead of SIGPIPE, and the loop covers
    // partial sends.
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Reads until the peer closes its side, at most `limit` bytes, waiting at most timeout_ms in all.
bool read_all(int fd, std::string& out, std::size_t limit, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  char buf[4096];
  for (;;) {
    // The time left is recomputed on each pass, so EINTR retries and partial reads share one
    // deadline.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    // End of stream is the only success.
    if (n == 0) return true;
    out.append(buf, static_cast<std::size_t>(n));
    // The check runs after the append. With limit 16, "ok\n" passes and a 20-byte reply fails.
    if (out.size() > limit) return false;
  }
}

void serve(int client, const std::function<void(InstanceLaunch)>& on_launch) {
  ucred peer{};
  socklen_t len = sizeof peer;
  // Fails on a getsockopt error or on a peer of another uid, and the connection is dropped without
  // a reply.
  if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != ::getuid()) {
    log_format("single-instance", "refused a launch from uid %u", static_cast<unsigned>(peer.uid));
    return;
  }
  std::string message;
  // Any read failure returns without "ok\n", so the sender's hand_over throws.
  if (!read_all(client, message, kMaxMessageBytes, 2000)) return;
  // With exceptions off, invalid JSON yields a non-object value, which the check below rejects.
  const Json j = Json::parse(message, nullptr, false);
  if (!j.is_object() || !j.contains("args") || !j["args"].is_array()) return;
  InstanceLaunch launch;
  // Elements that are not strings are skipped, so args can be shorter than what was sent.
  for (const auto& a : j["args"])
    if (a.is_string()) launch.args.push_back(a.get<std::string>());
  if (j.contains("cwd") && j["cwd"].is_string()) launch.cwd = j["cwd"].get<std::string>();
  on_launch(std::move(launch));
  // The acknowledgement follows the callback, so a slow on_launch uses up the sender's timeout.
  write_all(client, "ok\n", 3);
}

}  // namespace

// The listening socket and the wake-up that stops its thread; closed by whichever owner lets go last.
struct InstanceGuard::Listener {
  int socket_fd = -1;
  int stop_fd = -1;
  ~Listener() {
    if (socket_fd >= 0) ::close(socket_fd);
    if (stop_fd >= 0) ::close(stop_fd);
  }
};

InstanceGuard::InstanceGuard(fs::path dir) : dir_(std::move(dir)) {}

InstanceGuard::~InstanceGuard() {
  // Writing to the eventfd makes it readable, which wakes the listener thread's poll.
  if (listener_ && listener_->stop_fd >= 0) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(listener_->stop_fd, &one, sizeof one);
  }
  // Drops only the guard's share. A running thread keeps the descriptors open until it returns.
  listener_.reset();
  // Closing the descriptor releases the flock, so a later claim() can succeed.
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

fs::path InstanceGuard::default_dir(const std::string& app_id) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // An unset, empty or relative value falls back to /tmp, for example app_id "foo" with uid 1000
  // gives /tmp/foo-1000.
  if (runtime && *runtime == '/') return fs::path(runtime) / app_id;
  return fs::path("/tmp") / (app_id + "-" + std::to_string(::getuid()));
}

InstanceRole InstanceGuard::claim() {
  ensure_private_dir(dir_);
  const fs::path lock_path = dir_ / "instance.lock";
  lock_fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd_ < 0) throw sys_error("open " + lock_path.string());
  // LOCK_NB makes a held lock fail at once with EWOULDBLOCK instead of waiting.
  if (::flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return InstanceRole::kSecond;
    throw sys_error("lock " + lock_path.string());
  }
  // We hold the lock: any socket file left there belongs to an instance that has ended.
  const fs::path socket_path = dir_ / "instance.sock";
  ::unlink(socket_path.c_str());
  // Made before the descriptors, so a throw below leaves any already opened ones owned and closed
  // with the guard.
  listener_ = std::make_shared<Listener>();
  listener_->stop_fd = ::eventfd(0, EFD_CLOEXEC);
  if (listener_->stop_fd < 0) throw sys_error("create an eventfd");
  listener_->socket_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_->socket_fd < 0) throw sys_error("create the instance socket");
  const sockaddr_un addr = socket_address(socket_path);
  if (::bind(listener_->socket_fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
    throw sys_error("bind " + socket_path.string());
  // Up to 16 connections can wait here before listen() starts accepting.
  if (::listen(listener_->socket_fd, 16) != 0) throw sys_error("listen on " + socket_path.string());
  return InstanceRole::kFirst;
}

void InstanceGuard::hand_over(const InstanceLaunch& launch, int timeout_ms) {
  const Json message = {{"args", launch.args}, {"cwd", launch.cwd}};
  // The replace handler substitutes invalid UTF-8 instead of throwing.
  const std::string text = message.dump(-1, ' ', false, Json::error_handler_t::replace);
  const sockaddr_un addr = socket_address(dir_ / "instance.sock");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  // The first process may hold the lock a moment before its socket exists: retry until the deadline.
  for (;;) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw sys_error("create a socket");
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
      std::string ack;
      // The half-close is what lets the server's read_all see end of stream.
      const bool sent = write_all(fd, text.data(), text.size()) && ::shutdown(fd, SHUT_WR) == 0;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      // At least 1 ms is passed, so an expired deadline never reaches poll as zero or negative.
      const bool acknowledged = sent && read_all(fd, ack, 16, std::max<int>(1, static_cast<int>(left.count()))) && ack == "ok\n";
      ::close(fd);
      if (acknowledged) return;
      throw std::runtime_error("the running instance did not acknowledge the launch");
    }
    // Saved before close can overwrite errno.
    const int err = errno;
    ::close(fd);
    // ENOENT and ECONNREFUSED are retried, and any other error throws at once. At the 5000 ms
    // default with 20 ms sleeps, that is about 250 attempts.
    if ((err != ENOENT && err != ECONNREFUSED) || std::chrono::steady_clock::now() >= deadline) {
      errno = err;
      throw sys_error("connect to the running instance");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void InstanceGuard::listen(std::function<void(InstanceLaunch)> on_launch) {
  if (!listener_) throw std::runtime_error("listen before claiming the instance");
  // The lambda copies the shared_ptr, so the Listener outlives the guard until the thread returns.
  std::thread([listener = listener_, on_launch = std::move(on_launch)] {
    for (;;) {
      pollfd fds[2] = {{listener->socket_fd, POLLIN, 0}, {listener->stop_fd, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        log_format("single-instance", "poll failed: %s", std::strerror(errno));
        return;
      }
      // The stop signal is checked first, so it wins even when a client is also waiting.
      if (fds[1].revents) return;
      if (!fds[0].revents) continue;
      const int client = ::accept4(listener->socket_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) {
        // Transient accept errors are retried. Any other error ends the thread, and no further
        // launches are received.
        if (errno == EINTR || errno == ECONNABORTED || errno == EAGAIN) continue;
        log_format("single-instance", "accept failed: %s", std::strerror(errno));
        return;
      }
      serve(client, on_launch);
      ::close(client);
    }
  }).detach();
}

}  // namespace morvane
