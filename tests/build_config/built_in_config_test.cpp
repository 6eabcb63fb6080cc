// A build with the update and analytics services compiled in (tests/CMakeLists.txt sets them): with no
// MORVANE_* variable in the environment the updater checks that server and the start-up event reaches it,
// as in a program started at log-in or from the menu. A variable that is set still wins.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/app.hpp"
#include "app/net/analytics.hpp"
#include "app/net/updater.hpp"
#include "app/net/updater_plugin.hpp"
#include "fake_platform.hpp"
#include "unit/net/https_test_server.hpp"

namespace morvane {
namespace {

namespace fs = std::filesystem;

// The values tests/CMakeLists.txt compiles into this test's build; the port is chosen when the build folder
// is configured, so that two build folders on one machine do not meet.
constexpr std::uint16_t kTestPort = MORVANE_TEST_PORT;
const std::string kTestEndpoint = "https://127.0.0.1:" + std::to_string(kTestPort);
constexpr const char* kTestPublicKey = "untrusted comment: minisign public key 5EED\nRWQ\"quoted\"\\+/=";
constexpr const char* kTestAnalyticsKey = "AK-TEST-42";

constexpr const char* kVariables[] = {"MORVANE_UPDATE_ENDPOINT", "MORVANE_UPDATE_PUBKEY", "MORVANE_ANALYTICS_ENDPOINT",
                                      "MORVANE_ANALYTICS_KEY"};

struct BuiltInConfig : ::testing::Test {
  BuiltInConfig() {
    for (const char* name : kVariables) ::unsetenv(name);
  }
  ~BuiltInConfig() override {
    for (const char* name : kVariables) ::unsetenv(name);
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
  static fs::path make_folder() {
    char name[] = "/tmp/morvane-built-in-XXXXXX";
    if (!mkdtemp(name)) throw std::runtime_error("mkdtemp");
    return name;
  }
  fs::path folder = make_folder();
};

TEST_F(BuiltInConfig, TheCompiledServicesAnswerWithoutAnyEnvironment) {
  const AppConfig config = AppConfig::for_this_build();
  EXPECT_EQ(config.update_endpoint, kTestEndpoint);
  EXPECT_EQ(config.update_public_key, kTestPublicKey);  // quotes, a backslash and a line break survive
  EXPECT_EQ(config.analytics_endpoint, kTestEndpoint);
  EXPECT_EQ(config.analytics_app_key, kTestAnalyticsKey);

  test::HttpsTestServer server(folder, kTestPort);
  const Json release = {{"version", "99.0.0"},
                        {"notes", "Newer"},
                        {"pub_date", "2026-12-01T10:00:00Z"},
                        {"platforms", {{current_platform(), {{"url", server.base_url() + "/dl/morvane"}, {"signature", "c2ln"}}}}}};
  server.route("/api/update", {200, release.dump()});
  server.route("/api/v0/events", {200, "{}"});

  fake::FakePlatform fake;
  TaskPool tasks(2);
  App app(fake.platform(), tasks, {"morvane"}, config);
  register_updater_plugin(app, folder / "morvane", server.ca_file());
  auto reply = fake.shell.invoke("plugin:updater|check", Json::object(), "settings");
  ASSERT_TRUE(reply->wait(60'000));
  ASSERT_FALSE(reply->rejection()) << *reply->rejection();
  ASSERT_TRUE(reply->json_value());
  EXPECT_EQ(reply->json_value()->value("version", ""), "99.0.0");

  EXPECT_TRUE(track_usage_event(
      AnalyticsConfig{config.analytics_endpoint, config.analytics_app_key, config.version, server.ca_file(), 5'000},
      "app_started"));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/api/update");
  EXPECT_EQ(requests[1].path, "/api/v0/events");
  EXPECT_EQ(requests[1].headers.at("app-key"), kTestAnalyticsKey);
}

TEST_F(BuiltInConfig, AVariableThatIsSetOverridesTheCompiledValueEvenWhenEmpty) {
  ::setenv("MORVANE_UPDATE_ENDPOINT", "https://elsewhere.invalid", 1);
  ::setenv("MORVANE_ANALYTICS_KEY", "", 1);
  const AppConfig config = AppConfig::for_this_build();
  EXPECT_EQ(config.update_endpoint, "https://elsewhere.invalid");
  EXPECT_EQ(config.analytics_app_key, "");
  EXPECT_EQ(config.update_public_key, kTestPublicKey);
  EXPECT_EQ(config.analytics_endpoint, kTestEndpoint);
}

}  // namespace
}  // namespace morvane
