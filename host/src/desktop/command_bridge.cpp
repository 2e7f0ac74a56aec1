// The page calls window.webkit.messageHandlers.ipc.postMessage(text), the text being the JSON text
// {cmd, args, token}, or, for a text longer than 65,536 UTF-16 code units, an array of its pieces in order
// (WebKit carries a long text about three times faster in pieces than whole); the promise resolves with the
// JSON text {"ok":true,"value":...} or {"ok":false,"error":...}, which the page reads with JSON.parse, so
// members keep the host's order. The main thread only checks the length and takes the bytes: the JSON
// reader and the token check run in a task on the command workers, and every call is answered exactly
// once. The token is given by a user script to the top frame of the main window alone; calls are taken
// only from the application's own pages.
#include <jsc/jsc.h>

#include <optional>
#include <string_view>
#include <vector>

#include "desktop/desktop_internal.h"
#include "dispatcher.h"
#include "process/command_call_text.h"
#include "process/runtime.h"

namespace tessaron::desktop {

namespace {

struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* js;
  std::string text;
};

std::string envelope_text(const CommandReply& reply) {
  std::string text = reply.ok ? R"({"ok":true,"value":)" : R"({"ok":false,"error":)";
  if (reply.text) {
    text += *reply.text;
  } else {
    text += reply.value.dump(-1, ' ', false, Json::error_handler_t::replace);
  }
  text += '}';
  return text;
}

gboolean deliver_reply(gpointer data) {
  auto* pending = static_cast<PendingReply*>(data);
  JSCValue* value = jsc_value_new_string(pending->js, pending->text.c_str());
  webkit_script_message_reply_return_value(pending->reply, value);
  g_object_unref(value);
  g_object_unref(pending->js);
  webkit_script_message_reply_unref(pending->reply);
  delete pending;
  return G_SOURCE_REMOVE;
}

// The call's one answer, delivered on the main thread from whichever thread gives it.
std::function<void(CommandReply)> reply_to(JSCValue* message, WebKitScriptMessageReply* reply) {
  webkit_script_message_reply_ref(reply);
  JSCContext* js = JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)));
  return answer_once(
      [reply, js](CommandReply answer) {
        g_main_context_invoke(nullptr, deliver_reply, new PendingReply{reply, js, envelope_text(answer)});
      },
      "");
}

constexpr std::string_view kPluginPrefix = "plugin:";

struct PluginHop {
  BridgeTarget* target;
  bool local;
  TextCall call;
  std::function<void(CommandReply)> respond;
};

// A plug-in command runs on the main thread, and only when a grant of the capability matches the calling
// window and origin.
gboolean run_plugin_call(gpointer data) {
  std::unique_ptr<PluginHop> hop(static_cast<PluginHop*>(data));
  BridgeTarget* target = hop->target;
  const std::string& name = hop->call.name;
  const CallOrigin origin{target->window_label, target->window_label, hop->local};
  Result<std::vector<const CommandGrant*>, std::string> granted =
      target->grants == nullptr ? Result<std::vector<const CommandGrant*>, std::string>(fail(acl_refusal_text(name)))
                                : check_command_grant(*target->grants, name, origin);
  if (!granted) {
    hop->respond(CommandReply::rejection(granted.error()));
    return G_SOURCE_REMOVE;
  }
  const std::size_t bar = name.find('|');
  PluginCall call;
  call.key = name;
  call.plugin = bar == std::string::npos ? "" : name.substr(kPluginPrefix.size(), bar - kPluginPrefix.size());
  call.command = bar == std::string::npos ? "" : name.substr(bar + 1);
  call.args = std::move(hop->call.args);
  call.window_label = target->window_label;
  call.scope = scope_of_call(*target->grants, granted.value());
  call.respond = hop->respond;
  if (target->plugins == nullptr || !(*target->plugins)(std::move(call))) {
    hop->respond(CommandReply::rejection(command_not_found_text(name)));
  }
  return G_SOURCE_REMOVE;
}

// The bytes of a call's pieces, owned until the call is read.
class CallPieces {
 public:
  explicit CallPieces(std::vector<GBytes*> pieces) : pieces_(std::move(pieces)) {}
  CallPieces(const CallPieces&) = delete;
  CallPieces& operator=(const CallPieces&) = delete;
  ~CallPieces() {
    for (GBytes* piece : pieces_) g_bytes_unref(piece);
  }

  // The text of the call, or nullopt when it holds more bytes than a call may: a single piece is read where
  // it is, several are joined once.
  std::optional<std::string_view> text() {
    std::size_t size = 0;
    for (GBytes* piece : pieces_) size += g_bytes_get_size(piece);
    if (size > kCommandCallTextLimit) return std::nullopt;
    if (pieces_.size() == 1) return view(pieces_.front());
    joined_.reserve(size);
    for (GBytes* piece : pieces_) joined_ += view(piece);
    return joined_;
  }

 private:
  static std::string_view view(GBytes* piece) {
    gsize size = 0;
    const char* data = static_cast<const char*>(g_bytes_get_data(piece, &size));
    return std::string_view(data ? data : "", size);
  }

  std::vector<GBytes*> pieces_;
  std::string joined_;
};

// Reads the call from the bytes of its pieces and releases them; a call of more bytes than the limit is
// refused before its pieces are joined.
Result<TextCall, std::string> read_call(std::vector<GBytes*> bytes, std::string_view token) {
  CallPieces pieces(std::move(bytes));
  const std::optional<std::string_view> text = pieces.text();
  if (!text) return fail(call_too_large_text());
  return read_command_call(*text, token);
}

// Runs on a command worker: reads the call and hands it to the dispatcher, or to the main thread for a
// plug-in command.
void route_call(BridgeTarget* target, bool local, std::vector<GBytes*> bytes, std::function<void(CommandReply)> respond) {
  Result<TextCall, std::string> call = read_call(std::move(bytes), target->token);
  if (!call) {
    respond(CommandReply::rejection(call.error()));
    return;
  }
  TextCall& read = call.value();
  if (read.name.compare(0, kPluginPrefix.size(), kPluginPrefix) == 0) {
    g_main_context_invoke(nullptr, run_plugin_call, new PluginHop{target, local, std::move(read), std::move(respond)});
    return;
  }
  if (!local) {
    respond(CommandReply::rejection("Commands are accepted only from the application's pages"));
    return;
  }
  CommandCall command;
  command.name = std::move(read.name);
  command.args = std::move(read.args);
  command.window_label = target->window_label;
  command.managed = target->managed;
  command.respond = respond;
  // The dispatcher leaves a call whose name is no command untouched.
  if (!(*target->invoke)(std::move(command))) respond(CommandReply::rejection(command_not_found_text(command.name)));
}

// The length of a call in UTF-16 code units (of its text, or of all its pieces), or -1 when the message is
// neither a text nor an array of texts; read in the message's context, without converting any text.
double call_length(JSCValue* message) {
  JSCValue* length_of = jsc_context_evaluate(jsc_value_get_context(message),
                                             "(call) => {"
                                             "  if (typeof call === 'string') return call.length;"
                                             "  if (!Array.isArray(call)) return -1;"
                                             "  let units = 0;"
                                             "  for (let i = 0; i < call.length; i++) {"
                                             "    if (typeof call[i] !== 'string') return -1;"
                                             "    units += call[i].length;"
                                             "  }"
                                             "  return units;"
                                             "}",
                                             -1);
  JSCValue* length = jsc_value_function_call(length_of, JSC_TYPE_VALUE, message, G_TYPE_NONE);
  const double units = jsc_value_to_double(length);
  g_object_unref(length);
  g_object_unref(length_of);
  return units;
}

std::size_t piece_count(JSCValue* pieces) {
  JSCValue* count = jsc_value_object_get_property(pieces, "length");
  const double value = jsc_value_to_double(count);
  g_object_unref(count);
  return static_cast<std::size_t>(value);
}

// The UTF-8 bytes of the call's text, or of each of its pieces in order.
std::vector<GBytes*> call_bytes(JSCValue* message) {
  if (jsc_value_is_string(message)) return {jsc_value_to_string_as_bytes(message)};
  std::vector<GBytes*> bytes;
  const std::size_t count = piece_count(message);
  bytes.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    JSCValue* piece = jsc_value_object_get_property_at_index(message, static_cast<guint>(i));
    bytes.push_back(jsc_value_to_string_as_bytes(piece));
    g_object_unref(piece);
  }
  return bytes;
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
  auto* target = static_cast<BridgeTarget*>(data);
  std::function<void(CommandReply)> respond = reply_to(message, reply);
  const double length = call_length(message);
  if (length < 0) {
    respond(CommandReply::rejection("A command call must be JSON text {cmd, args}"));
    return TRUE;
  }
  // A text longer than the limit in UTF-16 code units has more bytes still: refused before it is copied.
  if (length > static_cast<double>(kCommandCallTextLimit)) {
    respond(CommandReply::rejection(call_too_large_text()));
    return TRUE;
  }
  if (!jsc_value_is_string(message) && piece_count(message) > kCommandCallPieceLimit) {
    respond(CommandReply::rejection(call_in_too_many_pieces_text()));
    return TRUE;
  }
  const bool local = target->view != nullptr && is_app_address(webkit_web_view_get_uri(target->view));
  runtime::spawn([target, local, bytes = call_bytes(message), respond = std::move(respond)]() mutable {
    route_call(target, local, std::move(bytes), std::move(respond));
  });
  return TRUE;
}

// Defines a fixed, hidden property of the page's window before any of the page's scripts runs.
void add_window_constant(WebKitUserContentManager* manager, const std::string& name, const Json& value) {
  const std::string source = "Object.defineProperty(window, '" + name + "', {value: Object.freeze(" +
                             value.dump(-1, ' ', true, Json::error_handler_t::replace) +
                             "), enumerable: false, writable: false, configurable: false});";
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

}  // namespace

void hand_service_origins(WebKitUserContentManager* manager, const Json& origins) {
  if (!origins.empty()) add_window_constant(manager, "__TESSARON_TEST_SERVICES__", origins);
}

void connect_command_bridge(WebKitUserContentManager* manager, BridgeTarget* target) {
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "ipc", nullptr);
  g_signal_connect(manager, "script-message-with-reply-received::ipc", G_CALLBACK(on_message), target);
  if (!target->token.empty()) add_window_constant(manager, "__TESSARON_BRIDGE_TOKEN__", target->token);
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
