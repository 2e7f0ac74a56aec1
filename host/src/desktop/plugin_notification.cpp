// Desktop notifications through libnotify. Showing one talks to the session's notification service,
// so it runs off the main thread.
#include <libnotify/notify.h>

#include <mutex>

#include "desktop/plugin_commands.h"
#include "process/runtime.h"

namespace tessaron::desktop {

namespace {

std::string text_member(const Json& object, const char* key) {
  return object.is_object() && object.contains(key) && object[key].is_string() ? object[key].get<std::string>()
                                                                                : std::string();
}

void notify(const std::string& app_name, PluginCall& call) {
  // Takes the fields from a nested "options" or straight from the arguments: {"options": {"title":
  // "Done"}} and {"title": "Done"} work alike. Arguments that are not an object yield an empty
  // title and are refused below.
  const Json options = call.args.is_object() && call.args.contains("options") ? call.args["options"] : call.args;
  const std::string title = text_member(options, "title");
  const std::string body = text_member(options, "body");
  if (title.empty()) return refuse(call, "a notification needs a title");
  // Captures copies, since the call reference is only good until the handler returns.
  runtime::spawn_blocking([app_name, title, body, respond = call.respond] {
    // Tasks can run at the same time, so the check and the initialisation have to be one step
    // under a lock they share. If notify_init fails, the next notification tries again.
    static std::mutex init_lock;
    {
      std::lock_guard<std::mutex> guard(init_lock);
      if (!notify_is_initted()) notify_init(app_name.c_str());
    }
    // A null body gives a notification with a title only.
    NotifyNotification* note = notify_notification_new(title.c_str(), body.empty() ? nullptr : body.c_str(), nullptr);
    GError* error = nullptr;
    const bool shown = notify_notification_show(note, &error) == TRUE;
    g_object_unref(note);
    if (shown) return respond(CommandReply::success(nullptr));
    // The text is copied before the GError that owns it is freed.
    std::string message = error ? error->message : "the notification could not be shown";
    if (error) g_error_free(error);
    respond(CommandReply::rejection(message));
  });
}

}  // namespace

void add_notification_commands(PluginHandlers& h) {
  h["plugin:notification|notify"] = [](PluginHost& host, PluginCall& call) {
    notify(host.context().identity.product_name, call);
  };
  // The three permission commands answer fixed values without asking the user or the notification
  // service.
  h["plugin:notification|is_permission_granted"] = [](PluginHost&, PluginCall& call) { answer(call, true); };
  h["plugin:notification|request_permission"] = [](PluginHost&, PluginCall& call) { answer(call, "granted"); };
  h["plugin:notification|permission_state"] = [](PluginHost&, PluginCall& call) { answer(call, "granted"); };
}

}  // namespace tessaron::desktop
