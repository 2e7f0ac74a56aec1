/*
 * Supplies the service origins used by the rest of the program, fixed on the first call to
 * service_origins(). In a test build the environment variable can replace them with loopback
 * origins; otherwise the built-in ones are returned. Text that breaks a rule is refused as a
 * whole, so no half-replaced set reaches the caller.
 */
#include "config/service_origins.h"

#include <cstdlib>
#include <stdexcept>

#include "common/json_reader.h"
#include "config/build_flavor.h"
#include "config/service_endpoints.h"

namespace tessaron {

namespace {

constexpr std::string_view kPortsVariable = "TESSARON_TEST_SERVICE_PORTS";
constexpr std::size_t kPortsTextLimit = 1024;

ServiceOrigins built_origins() {
  // The values fill ServiceOrigins by position, so their order must follow the order of its
  // fields.
  return {endpoints::kGenerativeLanguageOrigin, endpoints::kInferenceOrigin, endpoints::kStatuteIndexOrigin,
          Json::object()};
}

}  // namespace

Result<ServiceOrigins, std::string> origins_with_test_ports(ServiceOrigins built, std::string_view ports_text) {
  const std::string refusal = std::string(kPortsVariable) +
                              " must be a JSON object of loopback ports: cloud, generativeLanguage, inference, statuteIndex";
  if (ports_text.size() > kPortsTextLimit) return fail(refusal);
  Result<Json, std::string> parsed = read_json(ports_text);
  if (!parsed || !parsed.value().is_object()) return fail(refusal);
  ServiceOrigins origins = std::move(built);
  for (const auto& [name, port] : parsed.value().items()) {
    // Negative and fractional numbers are not unsigned and fail here, as do 0 and 65536.
    if (!port.is_number_unsigned() || port.get<std::uint64_t>() == 0 || port.get<std::uint64_t>() > 65535) {
      return fail(refusal);
    }
    const std::string origin = "http://127.0.0.1:" + std::to_string(port.get<std::uint64_t>());
    if (name == "generativeLanguage") {
      origins.generative_language = origin;
    } else if (name == "inference") {
      origins.inference = origin;
    } else if (name == "statuteIndex") {
      origins.statute_index = origin;
    } else if (name != "cloud") {
      return fail(refusal);
    }
    origins.page[name] = origin;
  }
  return origins;
}

// If the initialiser throws, the static stays uninitialised and the next call tries again.
const ServiceOrigins& service_origins() {
  static const ServiceOrigins origins = [] {
    if constexpr (build::kTest) {
      if (const char* text = std::getenv(std::string(kPortsVariable).c_str())) {
        Result<ServiceOrigins, std::string> named = origins_with_test_ports(built_origins(), text);
        if (!named) throw std::runtime_error(named.error());
        return std::move(named).value();
      }
    }
    return built_origins();
  }();
  return origins;
}

}  // namespace tessaron
