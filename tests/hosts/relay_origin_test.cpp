// The test relay answers the page's own calls only for the two hosts' origins.
#include <gtest/gtest.h>
#include <httplib.h>

#include <regex>

#include "support/test_relay.h"

namespace dorvane {
namespace {

// Starts a relay on the loopback address and sends it preflight, lookup and login requests under
// different Origin headers. For the accepted origins the answer must echo the exact origin; for
// the refused ones the header must be absent, not merely different. The last request sends an
// accepted origin to the push path and still expects no header, so the answer depends on the path
// as well as on the origin.
TEST(RelayOrigins, ThePageCallsAreAllowedFromTheHostsOriginsOnly) {
  testing::TestRelay relay(false);
  std::smatch m;
  // The fatal assert stands before std::stoi because a failed match leaves m[1] empty, and
  // std::stoi throws on empty text.
  ASSERT_TRUE(std::regex_match(relay.base_url(), m, std::regex(R"(http://127\.0\.0\.1:(\d+))")));
  httplib::Client client("127.0.0.1", std::stoi(m[1]));
  for (const char* origin : {"dorvane://app", "http://127.0.0.1:41234", "http://localhost:5173"}) {
    auto preflight = client.Options("/devices/login", {{"Origin", origin},
                                                       {"Access-Control-Request-Method", "POST"},
                                                       {"Access-Control-Request-Headers", "content-type"}});
    ASSERT_TRUE(preflight) << origin;
    EXPECT_EQ(preflight->get_header_value("Access-Control-Allow-Origin"), origin);
    EXPECT_NE(preflight->get_header_value("Access-Control-Allow-Headers").find("Content-Type"), std::string::npos);
    // The status is not compared, so the lookup may fail as long as the header is there.
    auto lookup = client.Get("/devices/lookup/nobody", {{"Origin", origin}});
    ASSERT_TRUE(lookup) << origin;
    EXPECT_EQ(lookup->get_header_value("Access-Control-Allow-Origin"), origin);
    auto login = client.Post("/devices/login", {{"Origin", origin}}, "{}", "application/json");
    ASSERT_TRUE(login) << origin;
    EXPECT_EQ(login->get_header_value("Access-Control-Allow-Origin"), origin);
  }
  for (const char* origin : {"https://evil.example", "http://127.0.0.1.evil.example:80",
                             "http://localhost:", "http://127.0.0.1:80/x", "null", "dorvane://app.evil"}) {
    auto preflight = client.Options("/devices/login", {{"Origin", origin}, {"Access-Control-Request-Method", "POST"}});
    ASSERT_TRUE(preflight) << origin;
    EXPECT_FALSE(preflight->has_header("Access-Control-Allow-Origin")) << origin;
    auto lookup = client.Get("/devices/lookup/nobody", {{"Origin", origin}});
    ASSERT_TRUE(lookup) << origin;
    EXPECT_FALSE(lookup->has_header("Access-Control-Allow-Origin")) << origin;
  }
  // The device's own calls (from the native side) get no CORS headers at all.
  auto push = client.Post("/workspace-sync/push", {{"Origin", "dorvane://app"}}, "{}", "application/json");
  ASSERT_TRUE(push);
  EXPECT_FALSE(push->has_header("Access-Control-Allow-Origin"));
}

}  // namespace
}  // namespace dorvane
