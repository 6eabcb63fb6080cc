#pragma once
// The usage event: one JSON event posted to the analytics service with its app key. Nothing is sent
// while the key or the endpoint is not configured.
#include <string>

namespace morvane {

struct AnalyticsConfig {
  std::string endpoint;  // "https://host"; events go to endpoint + "/api/v0/events"
  std::string app_key;   // sent in the header "App-Key"
  std::string app_version;
  std::string ca_file;   // certificates to trust instead of the system's (tests only)
  long timeout_ms = 5'000;
};

// The request body for one event without properties.
std::string usage_event_body(const std::string& event, const std::string& app_version);

// Posts the event. Throws std::runtime_error with the cause, also for a status other than 2xx.
void post_usage_event(const AnalyticsConfig& config, const std::string& event);

// Posts the event when configured; a failure is written to the log once and never reaches the user.
// Answers whether the event went out.
bool track_usage_event(const AnalyticsConfig& config, const std::string& event);

}  // namespace morvane
