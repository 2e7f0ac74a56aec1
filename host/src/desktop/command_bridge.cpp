// The page calls window.webkit.messageHandlers.ipc.postMessage({cmd, args}); the promise resolves with
// {ok: true, value} or {ok: false, error}. Calls are taken only from the application's own pages in the
// window's own view.
#include <jsc/jsc.h>

#include "common/json_reader.h"
#include "desktop/desktop_internal.h"
#include "dispatcher.h"

namespace tessaron::desktop {

namespace {

struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* js;
  std::string json;
};

std::string envelope_text(const CommandReply& reply) {
  Json envelope = Json::object();
  envelope["ok"] = reply.ok;
  envelope[reply.ok ? "value" : "error"] = reply.value;
  return envelope.dump(-1, ' ', false, Json::error_handler_t::replace);
}

gboolean deliver_reply(gpointer data) {
  auto* pending = static_cast<PendingReply*>(data);
  JSCValue* value = jsc_value_new_from_json(pending->js, pending->json.c_str());
  webkit_script_message_reply_return_value(pending->reply, value);
  g_object_unref(value);
  g_object_unref(pending->js);
  webkit_script_message_reply_unref(pending->reply);
  delete pending;
  return G_SOURCE_REMOVE;
}

void answer_now(JSCValue* message, WebKitScriptMessageReply* reply, const CommandReply& answer) {
  JSCValue* value = jsc_value_new_from_json(jsc_value_get_context(message), envelope_text(answer).c_str());
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
}

std::string property_text(JSCValue* object, const char* name) {
  JSCValue* v = jsc_value_object_get_property(object, name);
  std::string out;
  if (jsc_value_is_string(v)) {
    char* s = jsc_value_to_string(v);
    out = s;
    g_free(s);
  }
  g_object_unref(v);
  return out;
}

Result<Json, std::string> call_arguments(JSCValue* message, const std::string& name) {
  Json args = Json::object();
  JSCValue* args_value = jsc_value_object_get_property(message, "args");
  if (!jsc_value_is_undefined(args_value) && !jsc_value_is_null(args_value)) {
    char* text = jsc_value_to_json(args_value, 0);
    Result<Json, std::string> parsed = read_json(text ? text : "null");
    g_free(text);
    if (!parsed) {
      g_object_unref(args_value);
      return fail("invalid args for command `" + name + "`: " + parsed.error());
    }
    args = std::move(parsed).value();
  }
  g_object_unref(args_value);
  return args;
}

// The answer of a call that finishes later, delivered on the main thread.
std::function<void(CommandReply)> later_reply(JSCValue* message, WebKitScriptMessageReply* reply) {
  webkit_script_message_reply_ref(reply);
  JSCContext* js = JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)));
  return [reply, js](CommandReply answer) {
    g_main_context_invoke(nullptr, deliver_reply, new PendingReply{reply, js, envelope_text(answer)});
  };
}

void drop_later_reply(JSCValue* message, WebKitScriptMessageReply* reply) {
  g_object_unref(jsc_value_get_context(message));
  webkit_script_message_reply_unref(reply);
}

constexpr std::string_view kPluginPrefix = "plugin:";

// A plug-in command runs only when a grant of the capability matches the calling window and origin.
void on_plugin_message(BridgeTarget* target, JSCValue* message, WebKitScriptMessageReply* reply,
                       const std::string& name, bool local) {
  const CallOrigin origin{target->window_label, target->window_label, local};
  Result<std::vector<const CommandGrant*>, std::string> granted =
      target->grants == nullptr ? Result<std::vector<const CommandGrant*>, std::string>(fail(acl_refusal_text(name)))
                                : check_command_grant(*target->grants, name, origin);
  if (!granted) {
    answer_now(message, reply, CommandReply::rejection(granted.error()));
    return;
  }
  Result<Json, std::string> args = call_arguments(message, name);
  if (!args) {
    answer_now(message, reply, CommandReply::rejection(args.error()));
    return;
  }
  const std::size_t bar = name.find('|');
  PluginCall call;
  call.key = name;
  call.plugin = bar == std::string::npos ? "" : name.substr(kPluginPrefix.size(), bar - kPluginPrefix.size());
  call.command = bar == std::string::npos ? "" : name.substr(bar + 1);
  call.args = std::move(args).value();
  call.window_label = target->window_label;
  call.scope = scope_of_call(*target->grants, granted.value());
  call.respond = later_reply(message, reply);
  if (target->plugins == nullptr || !(*target->plugins)(std::move(call))) {
    answer_now(message, reply, CommandReply::rejection(command_not_found_text(name)));
    drop_later_reply(message, reply);
  }
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
  auto* target = static_cast<BridgeTarget*>(data);
  const bool local = is_app_address(webkit_web_view_get_uri(target->view));
  const std::string name = jsc_value_is_object(message) ? property_text(message, "cmd") : std::string();
  if (name.compare(0, kPluginPrefix.size(), kPluginPrefix) == 0) {
    on_plugin_message(target, message, reply, name, local);
    return TRUE;
  }
  if (!local) {
    webkit_script_message_reply_return_error_message(reply, "Commands are accepted only from the application's pages");
    return TRUE;
  }
  if (!jsc_value_is_object(message)) {
    answer_now(message, reply, CommandReply::rejection("A command call must be an object {cmd, args}"));
    return TRUE;
  }
  Result<Json, std::string> args = call_arguments(message, name);
  if (!args) {
    answer_now(message, reply, CommandReply::rejection(args.error()));
    return TRUE;
  }

  CommandCall call;
  call.name = name;
  call.args = std::move(args).value();
  call.window_label = target->window_label;
  call.managed = target->managed;
  call.respond = later_reply(message, reply);
  if (!(*target->invoke)(std::move(call))) {
    answer_now(message, reply, CommandReply::rejection(command_not_found_text(name)));
    drop_later_reply(message, reply);
  }
  return TRUE;
}

}  // namespace

void connect_command_bridge(WebKitUserContentManager* manager, BridgeTarget* target) {
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "ipc", nullptr);
  g_signal_connect(manager, "script-message-with-reply-received::ipc", G_CALLBACK(on_message), target);
}

void dispatch_page_event(WebKitWebView* view, const std::string& event, const Json& payload) {
  Json detail = Json::object();
  detail["event"] = event;
  detail["payload"] = payload;
  const std::string script = "window.dispatchEvent(new CustomEvent('tessaron-host-event', {detail: " +
                             detail.dump(-1, ' ', false, Json::error_handler_t::replace) + "}));";
  webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace tessaron::desktop
