// The usage event against a loopback HTTPS server.
#include "app/net/analytics.hpp"

#include <gtest/gtest.h>

#include "base/json.hpp"
#include "https_test_server.hpp"
#include "stderr_capture.hpp"

namespace morvane {
namespace {

namespace fs = std::filesystem;

// Each test gets its own temporary folder holding the server's CA file. The folder member is
// declared first, so it exists before the server is built from it; the destructor removes it.
struct AnalyticsTest : ::testing::Test {
  AnalyticsTest() : folder(make_folder()), server(folder) {}
  ~AnalyticsTest() override { fs::remove_all(folder); }
  static fs::path make_folder() {
    char name[] = "/tmp/morvane-analytics-XXXXXX";
    if (!mkdtemp(name)) throw std::runtime_error("mkdtemp");
    return name;
  }
  AnalyticsConfig config(const std::string& key = "AK-EU-0123456789") {
    // Everything points at the loopback server, and the client trusts the certificate that server
    // wrote to ca_file.
    return AnalyticsConfig{server.base_url(), key, "0.14.1", server.ca_file(), 5'000};
  }
  fs::path folder;
  test::HttpsTestServer server;
};

TEST_F(AnalyticsTest, PostsTheEventWithTheAppKey) {
  server.route("/api/v0/events", {200, "{}"});
  // A single POST whose body is a JSON array with one event.
  EXPECT_TRUE(track_usage_event(config(), "app_started"));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& r = requests[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.path, "/api/v0/events");
  EXPECT_EQ(r.headers.at("app-key"), "AK-EU-0123456789");
  EXPECT_EQ(r.headers.at("content-type"), "application/json");
  const Json body = Json::parse(r.body);
  ASSERT_TRUE(body.is_array() && body.size() == 1) << r.body;
  EXPECT_EQ(body[0]["eventName"], "app_started");
  EXPECT_EQ(body[0]["props"], Json::object());
  EXPECT_EQ(body[0]["systemProps"]["appVersion"], "0.14.1");
  EXPECT_EQ(body[0]["systemProps"]["osName"], "linux");
}

TEST_F(AnalyticsTest, SendsNothingWhileUnconfigured) {
  server.route("/api/v0/events", {200, "{}"});
  // An empty key makes the call return false.
  EXPECT_FALSE(track_usage_event(config(""), "app_started"));
  AnalyticsConfig no_endpoint = config();
  // An empty endpoint is refused the same way, and neither call reaches the server.
  no_endpoint.endpoint.clear();
  EXPECT_FALSE(track_usage_event(no_endpoint, "app_started"));
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(AnalyticsTest, AFailureIsLoggedOnceAndNotThrown) {
  server.route("/api/v0/events", {503, "busy"});
  test::StderrCapture err;
  // A 503 answer makes both calls return false instead of throwing.
  EXPECT_FALSE(track_usage_event(config(), "app_started"));
  EXPECT_FALSE(track_usage_event(config(), "app_started"));
  const std::string log = err.text();
  EXPECT_NE(log.find("[analytics] app_started not sent: the analytics service answered 503"), std::string::npos) << log;
  // The first and last positions of the tag being equal means it appears at most once, even though
  // both requests reached the server.
  EXPECT_EQ(log.find("[analytics]"), log.rfind("[analytics]")) << "logged more than once:\n" << log;
  EXPECT_EQ(server.requests().size(), 2u);
}

}  // namespace
}  // namespace morvane
