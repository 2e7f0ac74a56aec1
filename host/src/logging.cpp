/*
 * Sends records through one shared spdlog logger to standard output. The three public functions
 * differ only in the level they hand to write, which puts the target in brackets before the
 * message.
 */
#include "logging.h"

#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <mutex>

namespace tessaron {

namespace {
spdlog::logger& logger() {
  // Built on the first call; the language runs this initialization once even when threads race
  // here.
  static std::shared_ptr<spdlog::logger> instance = [] {
    auto l = std::make_shared<spdlog::logger>("app", std::make_shared<spdlog::sinks::stdout_sink_mt>());
    l->set_pattern("[%Y-%m-%dT%H:%M:%S.%eZ][%l] %v", spdlog::pattern_time_type::utc);
    l->set_level(spdlog::level::trace);
    l->flush_on(spdlog::level::trace);
    return l;
  }();
  return *instance;
}

void write(spdlog::level::level_enum level, std::string_view target, std::string_view message) {
  // The message is an argument, not the format, so braces in it print as they are.
  logger().log(level, "[{}] {}", target, message);
}
}  // namespace

void log_info(std::string_view target, std::string_view message) { write(spdlog::level::info, target, message); }
void log_warn(std::string_view target, std::string_view message) { write(spdlog::level::warn, target, message); }
void log_error(std::string_view target, std::string_view message) { write(spdlog::level::err, target, message); }

}  // namespace tessaron
