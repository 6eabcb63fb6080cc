#pragma once
// A loopback HTTPS server for tests: a certificate for 127.0.0.1 made when it starts, routes set by the
// test, and a record of every request. One connection at a time, on its own thread.
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <cerrno>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace morvane::test {

class HttpsTestServer {
 public:
  // A canned answer; its headers are sent after the Content-Length and Connection headers.
  struct Route {
    int status = 200;
    std::string body;
    std::map<std::string, std::string> headers;
    // A Content-Length larger than the body, then the connection closes: a download cut short.
    std::size_t declared_length = std::string::npos;
  };
  // The path is the raw request target from the first line, so a query string would stay part of
  // it.
  struct Request {
    std::string method;
    std::string path;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
  };

  // `port` 0 takes a free one; a given port is for a client built with the address in it.
  explicit HttpsTestServer(const std::filesystem::path& folder, std::uint16_t port = 0) {
    make_certificate();
    ca_file_ = (folder / "test-ca.pem").string();
    FILE* f = std::fopen(ca_file_.c_str(), "w");
    if (!f || PEM_write_X509(f, cert_) != 1) throw std::runtime_error("test server: cannot write the certificate");
    std::fclose(f);

    ctx_ = SSL_CTX_new(TLS_server_method());
    if (!ctx_ || SSL_CTX_use_certificate(ctx_, cert_) != 1 || SSL_CTX_use_PrivateKey(ctx_, key_) != 1)
      throw std::runtime_error("test server: TLS set-up failed");

    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    const int reuse = 1;  // a fixed port stays usable while an earlier run's connections linger
    // SO_REUSEADDR is set only for a fixed port; port 0 always gets a fresh one.
    if (port != 0) ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    // Allows a backlog of 8 pending connections. On failure, the error names the requested port
    // and the errno text.
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 8) != 0)
      throw std::runtime_error("test server: cannot listen on port " + std::to_string(port) + ": " + std::strerror(errno));
    socklen_t len = sizeof addr;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    // The actual bound port, which differs from the argument when 0 was passed.
    port_ = ntohs(addr.sin_port);
    // The thread starts last, so serve only ever sees a listening socket and a ready ctx_.
    thread_ = std::thread([this] { serve(); });
  }

  ~HttpsTestServer() {
    stop_ = true;
    // serve checks stop_ at least every 50 ms between connections. A connection in progress can
    // delay the join by up to the 5 s read timeout per read.
    thread_.join();
    ::close(listen_fd_);
    SSL_CTX_free(ctx_);
    X509_free(cert_);
    EVP_PKEY_free(key_);
  }

  std::string base_url() const { return "https://127.0.0.1:" + std::to_string(port_); }
  std::string http_url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  const std::string& ca_file() const { return ca_file_; }

  void route(const std::string& path, Route r) {
    std::lock_guard lock(mutex_);
    // This replaces any earlier route for the same path and may be called while the server is
    // running.
    routes_[path] = std::move(r);
  }
  std::vector<Request> requests() {
    std::lock_guard lock(mutex_);
    // Returns a copy, so the caller can inspect it without holding the lock.
    return requests_;
  }

 private:
  void make_certificate() {
    key_ = EVP_EC_gen("P-256");
    cert_ = X509_new();
    if (!key_ || !cert_) throw std::runtime_error("test server: no key");
    X509_set_version(cert_, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert_), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert_), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert_), 24 * 3600);
    X509_set_pubkey(cert_, key_);
    X509_NAME* name = X509_get_subject_name(cert_);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(cert_, name);
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    X509V3_set_ctx(&v3, cert_, cert_, nullptr, nullptr, 0);
    for (auto [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1"}, std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
      X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
      X509_add_ext(cert_, ext, -1);
      X509_EXTENSION_free(ext);
    }
    if (X509_sign(cert_, key_, EVP_sha256()) == 0) throw std::runtime_error("test server: cannot sign the certificate");
  }

  void serve() {
    while (!stop_) {
      pollfd p{listen_fd_, POLLIN, 0};
      // The 50 ms timeout makes the loop re-check stop_ even when no client connects.
      if (::poll(&p, 1, 50) <= 0) continue;
      const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      // The 5 s receive timeout bounds how long a silent client can hold the single serving thread
      // on one read.
      timeval tv{5, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      SSL* ssl = SSL_new(ctx_);
      SSL_set_fd(ssl, fd);
      // A failed handshake still falls through to shutdown, free and close.
      if (SSL_accept(ssl) == 1) handle(ssl);
      SSL_shutdown(ssl);
      SSL_free(ssl);
      ::close(fd);
    }
  }

  void handle(SSL* ssl) {
    std::string data;
    char buf[4096];
    std::size_t head_end = std::string::npos;
    // Bytes accumulate until the blank line ending the head. If the peer closes first, nothing is
    // recorded or answered.
    while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
      const int n = SSL_read(ssl, buf, sizeof buf);
      if (n <= 0) return;
      data.append(buf, static_cast<std::size_t>(n));
    }
    Request req;
    const std::string head = data.substr(0, head_end);
    std::size_t line_end = head.find("\r\n");
    const std::string first = head.substr(0, line_end);
    req.method = first.substr(0, first.find(' '));
    // The path lies between the first and last spaces: for "GET /api/v0/events HTTP/1.1" the
    // method is "GET" and the path is "/api/v0/events".
    req.path = first.substr(req.method.size() + 1, first.rfind(' ') - req.method.size() - 1);
    // Lines without a colon are skipped. Names are lower-cased and leading spaces are trimmed from
    // values; a repeated header keeps its last value.
    while (line_end != std::string::npos) {
      const std::size_t start = line_end + 2;
      line_end = head.find("\r\n", start);
      const std::string line = head.substr(start, line_end == std::string::npos ? std::string::npos : line_end - start);
      const std::size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string name = line.substr(0, colon);
      std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
      std::string value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      req.headers[name] = value;
    }
    // Any body bytes that arrived in the same reads as the head.
    req.body = data.substr(head_end + 4);
    if (auto it = req.headers.find("content-length"); it != req.headers.end()) {
      const std::size_t want = std::stoul(it->second);
      // Reading stops at the declared length or when the peer stops; a short body is recorded as
      // it is.
      while (req.body.size() < want) {
        const int n = SSL_read(ssl, buf, sizeof buf);
        if (n <= 0) break;
        req.body.append(buf, static_cast<std::size_t>(n));
      }
    }
    Route route{404, "not found", {}, std::string::npos};
    {
      std::lock_guard lock(mutex_);
      // The request is recorded before the answer goes out, so it shows in requests() even if the
      // write fails.
      requests_.push_back(req);
      if (auto it = routes_.find(req.path); it != routes_.end()) route = it->second;
    }
    // With a body "abc" and declared_length 10, the header says 10, only 3 bytes follow, and the
    // connection then closes.
    const std::size_t length = route.declared_length == std::string::npos ? route.body.size() : route.declared_length;
    // The reason phrase is always "X", whatever the status.
    std::string out = "HTTP/1.1 " + std::to_string(route.status) + " X\r\nContent-Length: " + std::to_string(length) +
                      "\r\nConnection: close\r\n";
    for (const auto& [name, value] : route.headers) out += name + ": " + value + "\r\n";
    out += "\r\n" + route.body;
    // A single write whose result is not checked; the caller then shuts the connection down.
    SSL_write(ssl, out.data(), static_cast<int>(out.size()));
  }

  EVP_PKEY* key_ = nullptr;
  X509* cert_ = nullptr;
  SSL_CTX* ctx_ = nullptr;
  std::string ca_file_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::map<std::string, Route> routes_;
  std::vector<Request> requests_;
};

}  // namespace morvane::test
