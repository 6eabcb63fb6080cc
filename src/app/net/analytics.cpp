/*
 * Sends one usage event per call to the configured service over HTTPS, as a JSON array holding a
 * single record, and reports through a bool whether it was sent. track_usage_event is the guard:
 * an empty endpoint or key sends nothing, and any failure in building or posting the request is
 * caught, with only the first failure of the process logged. post_usage_event builds the request
 * and turns any status outside 200 to 299 into an exception.
 */
#include "app/net/analytics.hpp"

#include <sys/utsname.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <random>
#include <stdexcept>

#include "app/net/https.hpp"
#include "base/json.hpp"
#include "base/log.hpp"

namespace morvane {

namespace {

// Formats the time to the second in UTC with strftime, then appends ".mmmZ", where mmm is the
// epoch milliseconds modulo 1000 padded to three digits (7 ms gives ".007Z").
std::string utc_now_text() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[40];
  const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  std::snprintf(text + n, sizeof text - n, ".%03dZ", static_cast<int>(ms));
  return text;
}

// A random id for this process's events; it names no user or machine.
std::string session_id() {
  // Built once, on the first call, through a function-local static, so every event of the process
  // carries the same 32 hex digits.
  static const std::string id = [] {
    std::random_device random;
    std::uniform_int_distribution<int> digit(0, 15);
    std::string out;
    for (int i = 0; i < 32; ++i) out += "0123456789abcdef"[digit(random)];
    return out;
  }();
  return id;
}

}  // namespace

std::string usage_event_body(const std::string& event, const std::string& app_version) {
  utsname u{};
  // If uname fails, the OS version and architecture are sent as empty strings instead of failing
  // the event.
  const bool named = uname(&u) == 0;
  const Json record = Json::array({Json{
      {"timestamp", utc_now_text()},
      {"sessionId", session_id()},
      {"eventName", event},
      {"systemProps",
       {{"osName", "linux"}, {"osVersion", named ? u.release : ""}, {"osArch", named ? u.machine : ""}, {"appVersion", app_version}}},
      {"props", Json::object()},
  }});
  return record.dump();
}

void post_usage_event(const AnalyticsConfig& config, const std::string& event) {
  std::string url = config.endpoint;
  while (!url.empty() && url.back() == '/') url.pop_back();
  HttpsRequest request;
  request.url = url + "/api/v0/events";
  request.method = "POST";
  request.headers["App-Key"] = config.app_key;
  request.headers["Content-Type"] = "application/json";
  request.body = usage_event_body(event, config.app_version);
  request.timeout_ms = config.timeout_ms;
  // Caps the reply at 64 KiB (64 << 10 = 65536 bytes).
  request.max_bytes = 64 << 10;
  request.ca_file = config.ca_file;
  const HttpsResponse response = https_fetch(request);
  if (response.status < 200 || response.status >= 300)
    throw std::runtime_error("the analytics service answered " + std::to_string(response.status));
}

bool track_usage_event(const AnalyticsConfig& config, const std::string& event) {
  if (config.endpoint.empty() || config.app_key.empty()) return false;
  try {
    post_usage_event(config, event);
    return true;
  } catch (const std::exception& e) {
    // The flag is shared by every event and thread. exchange returns false only once, so only the
    // first failure of the process is logged.
    static std::atomic<bool> logged{false};
    if (!logged.exchange(true)) log_format("analytics", "%s not sent: %s", event.c_str(), e.what());
    return false;
  }
}

}  // namespace morvane
