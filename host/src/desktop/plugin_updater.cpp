// The updater plug-in: check reports a newer release; download_and_install downloads its package and
// verifies the signature with the configured key. Progress goes to the page as the event
// "updater://download" ({event: "Started", data: {contentLength}}, {event: "Progress", data: {chunkLength}},
// {event: "Finished"}). Starting an installer is not available on Linux.
#include <cstdlib>
#include <mutex>
#include <optional>

#include "config/build_flavor.h"
#include "desktop/plugin_commands.h"
#include "process/application_folders.h"
#include "process/runtime.h"
#include "updater/updater.h"

namespace tessaron::desktop {

namespace {

inline constexpr const char* kDownloadEvent = "updater://download";

std::mutex pending_lock;
std::optional<updater::Release> pending_release;

updater::UpdaterSettings settings_of(const PluginHost& host) {
  const ApplicationContext& context = host.context();
  updater::UpdaterSettings settings =
      updater::read_updater_settings(context.plugin_settings.value("updater", Json::object()), context.identity.version);
  // The package goes to a file in the data folder (the temporary folder may be held in memory).
  if (Result<std::string, std::string> data = private_application_data_folder(); data) {
    settings.download_folder = data.value();
  }
  // Test builds ask the release server that the test started.
  if constexpr (build::kTest) {
    if (const char* endpoint = std::getenv("TESSARON_TEST_UPDATE_ENDPOINT")) settings.endpoints = {endpoint};
  }
  return settings;
}

}  // namespace

void add_updater_commands(PluginHandlers& h) {
  h["plugin:updater|check"] = [](PluginHost& host, PluginCall& call) {
    runtime::spawn([settings = settings_of(host), respond = call.respond] {
      Result<std::optional<updater::Release>, std::string> found = updater::check_for_update(settings);
      if (!found) return respond(CommandReply::rejection(found.error()));
      std::lock_guard<std::mutex> guard(pending_lock);
      pending_release = found.value();
      if (!found.value()) return respond(CommandReply::success(nullptr));
      const updater::Release& r = *found.value();
      respond(CommandReply::success(
          {{"version", r.version}, {"currentVersion", settings.current_version}, {"date", r.pub_date}, {"body", r.notes}}));
    });
  };

  h["plugin:updater|download_and_install"] = [](PluginHost& host, PluginCall& call) {
    std::optional<updater::Release> release;
    {
      std::lock_guard<std::mutex> guard(pending_lock);
      release = pending_release;
    }
    if (!release) return refuse(call, "No update is pending: check for an update first.");
    runtime::spawn([&host, settings = settings_of(host), release = *release, respond = call.respond] {
      updater::DownloadProgress progress;
      progress.started = [&host](std::uint64_t length) {
        host.emit(kDownloadEvent, {{"event", "Started"}, {"data", {{"contentLength", length}}}});
      };
      progress.chunk = [&host](std::uint64_t length) {
        host.emit(kDownloadEvent, {{"event", "Progress"}, {"data", {{"chunkLength", length}}}});
      };
      Result<updater::PackageFile, std::string> package = updater::download_verified(settings, release, progress);
      if (!package) return respond(CommandReply::rejection(package.error()));
      host.emit(kDownloadEvent, {{"event", "Finished"}});
      respond(CommandReply::rejection("The update " + release.version +
                                      " was downloaded and verified, but installing updates is not available on this "
                                      "platform."));
    });
  };
}

}  // namespace tessaron::desktop
