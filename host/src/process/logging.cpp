#include "process/logging.h"

#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/spdlog.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <mutex>

#include "process/application_folders.h"

namespace tessaron {

namespace {

// Sinks can be added while other threads log.
const std::shared_ptr<spdlog::sinks::dist_sink_mt>& sinks() {
  static const std::shared_ptr<spdlog::sinks::dist_sink_mt> instance = [] {
    auto d = std::make_shared<spdlog::sinks::dist_sink_mt>();
    d->add_sink(std::make_shared<spdlog::sinks::stdout_sink_mt>());
    return d;
  }();
  return instance;
}

spdlog::logger& logger() {
  // Never destroyed: threads that outlive main may still log while the process ends.
  static auto* instance = new std::shared_ptr<spdlog::logger>([] {
    auto l = std::make_shared<spdlog::logger>("app", sinks());
    l->set_pattern("[%Y-%m-%dT%H:%M:%S.%eZ][%l] %v", spdlog::pattern_time_type::utc);
    l->set_level(spdlog::level::trace);
    l->flush_on(spdlog::level::trace);
    return l;
  }());
  return **instance;
}

void write(spdlog::level::level_enum level, std::string_view target, std::string_view message) {
  logger().log(level, "[{}] {}", target, message);
}

}  // namespace

void log_info(std::string_view target, std::string_view message) { write(spdlog::level::info, target, message); }
void log_warn(std::string_view target, std::string_view message) { write(spdlog::level::warn, target, message); }
void log_error(std::string_view target, std::string_view message) { write(spdlog::level::err, target, message); }

Status<std::string> start_file_log(const std::string& folder) {
  if (Status<std::string> made = make_private_folder(folder); !made) {
    return fail("Unable to open the log file: " + made.error());
  }
  // Log lines name client folders: the file is the user's alone, the rotated one too. It is made 0600
  // before the sink opens it, and an older file is made so when opened.
  spdlog::file_event_handlers owner_only;
  owner_only.before_open = [](const spdlog::filename_t& name) {
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) ::close(fd);
  };
  owner_only.after_open = [](const spdlog::filename_t&, std::FILE* file) { ::fchmod(::fileno(file), 0600); };
  try {
    auto file = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
        (std::filesystem::path(folder) / kLogFileName).string(), kLogFileLimit, 1, false, owner_only);
    file->set_formatter(
        std::make_unique<spdlog::pattern_formatter>("[%Y-%m-%dT%H:%M:%S.%eZ][%l] %v", spdlog::pattern_time_type::utc));
    sinks()->add_sink(std::move(file));
    return ok_unit();
  } catch (const std::exception& e) {
    return fail(std::string("Unable to open the log file: ") + e.what());
  }
}

}  // namespace tessaron
