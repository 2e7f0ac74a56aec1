// The origins of the outside services that the host itself attaches keys for and lists in the page's policy.
//
// They are fixed when the program is built. A test build alone also reads TESSARON_TEST_SERVICE_PORTS when it
// starts: a JSON object naming the loopback ports on which the tests' stand-ins listen,
// {"cloud": n, "generativeLanguage": n, "inference": n, "statuteIndex": n} (any member may be left out), so that
// two test runs on one machine never meet on a port.
#pragma once

#include <string>
#include <string_view>

#include "common/json.h"
#include "common/result.h"

namespace tessaron {

struct ServiceOrigins {
  std::string generative_language;
  std::string inference;
  std::string statute_index;
  // The origins handed to a test build's page, by service name ("cloud", "generativeLanguage", ...); empty
  // when the tests named no port.
  Json page = Json::object();
};

// The built-in origins with the named loopback ports in their place, or why the text does not name ports.
Result<ServiceOrigins, std::string> origins_with_test_ports(ServiceOrigins built, std::string_view ports_text);

// This run's origins: read once; a test build whose TESSARON_TEST_SERVICE_PORTS does not parse throws
// std::runtime_error, so that it refuses to start rather than talk to another run's stand-ins.
const ServiceOrigins& service_origins();

}  // namespace tessaron
