// The application's fixed context: the services of this build, compiled in from its settings
// (cmake/built_in_config.cmake). A MORVANE_* variable that is set, even to nothing, replaces its value:
// tests point a program at a server of their own, or switch a service off, that way.
#include <cstdlib>

#include "app/config.hpp"

namespace morvane {

namespace {

#include "built_in_config.inc"

std::string value_of(const char* variable, const char* built_in) {
  const char* set = std::getenv(variable);
  return set ? set : built_in;
}

}  // namespace

AppConfig AppConfig::for_this_build() {
  AppConfig c;
  c.update_endpoint = value_of("MORVANE_UPDATE_ENDPOINT", kBuiltInUpdateEndpoint);
  c.update_public_key = value_of("MORVANE_UPDATE_PUBKEY", kBuiltInUpdatePublicKey);
  c.analytics_app_key = value_of("MORVANE_ANALYTICS_KEY", kBuiltInAnalyticsKey);
  c.analytics_endpoint = value_of("MORVANE_ANALYTICS_ENDPOINT", kBuiltInAnalyticsEndpoint);
  return c;
}

}  // namespace morvane
