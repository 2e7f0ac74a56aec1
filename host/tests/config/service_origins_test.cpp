#include "config/service_origins.h"

#include <gtest/gtest.h>

namespace tessaron {
namespace {

// Starts with an empty page object, so whatever the page holds afterwards came from the test
// ports.
ServiceOrigins built() { return {"https://g.example", "https://i.example", "https://s.example", Json::object()}; }

// The inference and statute index origins change for the host and for the page alike, while the
// language service, which isn't named, keeps its origin and stays out of the page object. The
// cloud origin is seen only in the page object.
TEST(ServiceOrigins, TestPortsReplaceTheNamedOriginsAndReachThePage) {
  Result<ServiceOrigins, std::string> named =
      origins_with_test_ports(built(), R"({"cloud": 41000, "inference": 41002, "statuteIndex": 65535})");
  ASSERT_TRUE(named) << named.error();
  EXPECT_EQ(named.value().generative_language, "https://g.example");
  EXPECT_EQ(named.value().inference, "http://127.0.0.1:41002");
  EXPECT_EQ(named.value().statute_index, "http://127.0.0.1:65535");
  EXPECT_EQ(named.value().page.dump(),
            R"({"cloud":"http://127.0.0.1:41000","inference":"http://127.0.0.1:41002","statuteIndex":"http://127.0.0.1:65535"})");
}

TEST(ServiceOrigins, RefusesWhatNamesNoLoopbackPort) {
  // A port must be a whole JSON number from 1 to 65535; 65535 passes above and 65536 fails here.
  // Unknown service names are refused too, and the last text lacks its closing brace.
  for (const char* text : {"", "41000", "[41000]", "{\"cloud\": 0}", "{\"cloud\": 65536}", "{\"cloud\": -1}",
                           "{\"cloud\": 1.5}", "{\"cloud\": \"41000\"}", "{\"cloud\": \"evil.example:80\"}",
                           "{\"elsewhere\": 41000}", "{\"cloud\": 41000"}) {
    Result<ServiceOrigins, std::string> named = origins_with_test_ports(built(), text);
    ASSERT_FALSE(named) << text;
    EXPECT_NE(named.error().find("TESSARON_TEST_SERVICE_PORTS"), std::string::npos) << text;
  }
  // This JSON is well formed, yet padded with 2000 spaces it is refused.
  EXPECT_FALSE(origins_with_test_ports(built(), "{\"cloud\": 1" + std::string(2000, ' ') + "}"));
}

TEST(ServiceOrigins, WithoutTestPortsTheBuiltInOriginsHold) {
  // An empty page object means that no origin was replaced. This holds only if the test process
  // runs without test ports set.
  EXPECT_TRUE(service_origins().page.empty());
  EXPECT_FALSE(service_origins().inference.empty());
}

}  // namespace
}  // namespace tessaron
