#pragma once
// A small HTTPS client over libcurl for the update check and the usage event. Only https:// addresses are
// fetched, and a redirect is followed only to another https:// address.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace morvane {

struct HttpsRequest {
  std::string url;
  std::string method = "GET";  // "GET" or "POST"
  std::map<std::string, std::string> headers;
  std::string body;  // for POST
  long timeout_ms = 30'000;
  std::uint64_t max_bytes = 64ull << 20;  // a longer body is refused
  // Certificates to trust instead of the system's (tests); empty for the system store.
  std::string ca_file;
};

struct HttpsResponse {
  long status = 0;
  std::vector<std::uint8_t> body;
};

// Throws std::runtime_error naming the failed step and cause: a refused address or redirect, a TLS or
// network failure, a body cut short or over the limit. Any HTTP status is returned, not thrown.
HttpsResponse https_fetch(const HttpsRequest& request);

}  // namespace morvane
