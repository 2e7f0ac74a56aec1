// The page calls window.webkit.messageHandlers.ipc.postMessage(text), the text being the JSON text
// {cmd, args, token}, or, for a text longer than 16,384 UTF-16 code units, an array of its pieces in order
// (WebKit carries a long text about three times faster in pieces than whole); the promise resolves with the
// JSON text {"ok":true,"value":...} or {"ok":false,"error":...}, which the page reads with JSON.parse, so
// members keep the host's order. The main thread only checks the count and length of the pieces and converts
// them to UTF-8 into the call's one text, up to 16 MiB a turn of its loop: the JSON reader and the
// token check run in a task on the command workers, and every call is answered exactly once. The token is given
// by a user script to the top frame of the main window alone; calls are taken only from the application's own
// pages.
#include <JavaScriptCore/JavaScript.h>
#include <jsc/jsc.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_reader.h"
#include "common/text_room.h"
#include "common/utf8.h"
#include "desktop/desktop_internal.h"
#include "dispatcher.h"
#include "process/command_call_text.h"
#include "process/runtime.h"

// The JavaScriptCore values behind the GLib wrappers. The library exports these two accessors for WebKit's own
// use; the GLib interface itself gives a string only as UTF-8 of its own converting, which for a long call took
// several times as long as reading the code units and converting them here.
JSGlobalContextRef jscContextGetJSContext(JSCContext* context);
JSValueRef jscValueGetJSValue(JSCValue* value);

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

// Reads the call from its text. A call that is not valid Unicode arrives only up to its first lone
// surrogate, and is refused naming the member that holds it.
Result<TextCall, std::string> read_call(std::string_view text, bool not_unicode, std::string_view token) {
  if (not_unicode) return fail(call_not_unicode_text(json_member_where_text_ends(text)));
  return read_command_call(text, token);
}

// Runs on a command worker: reads the call and hands it to the dispatcher, or to the main thread for a
// plug-in command.
void route_call(BridgeTarget* target, bool local, std::string text, bool not_unicode,
                std::function<void(CommandReply)> respond) {
  Result<TextCall, std::string> call = read_call(text, not_unicode, target->token);
  std::string().swap(text);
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

// A function of the message's JavaScript context, compiled the first time and kept with the context.
JSCValue* kept_function(JSCContext* js, const char* key, const std::string& source) {
  auto* kept = static_cast<JSCValue*>(g_object_get_data(G_OBJECT(js), key));
  if (kept == nullptr) {
    kept = jsc_context_evaluate(js, source.c_str(), -1);
    g_object_set_data_full(G_OBJECT(js), key, kept, g_object_unref);
  }
  return kept;
}

// What the page posted, measured in the message's own context without converting any text: its count of
// pieces first (a call of too many is refused before any piece is looked at), then their UTF-16 code units
// (stopping once they pass the limit).
struct CallMeasure {
  bool is_text = false;
  bool whole = true;  // one text, not an array of pieces
  std::size_t pieces = 0;
  double units = 0;
};

CallMeasure measure_call(JSCValue* message) {
  static const std::string source =
      "(call) => {"
      "  if (typeof call === 'string') return [1, 1, call.length];"
      "  if (!Array.isArray(call)) return [0];"
      "  if (call.length > " + std::to_string(kCommandCallPieceLimit) + ") return [2, call.length, 0];"
      "  for (let i = 0; i < call.length; i++) if (typeof call[i] !== 'string') return [0];"
      "  let units = 0;"
      "  for (let i = 0; i < call.length; i++) {"
      "    units += call[i].length;"
      "    if (units > " + std::to_string(kCommandCallTextLimit) + ") break;"
      "  }"
      "  return [2, call.length, units];"
      "}";
  JSCValue* measure = kept_function(jsc_value_get_context(message), "tessaron-call-measure", source);
  JSCValue* measured = jsc_value_function_call(measure, JSC_TYPE_VALUE, message, G_TYPE_NONE);
  const auto number_at = [measured](guint index) {
    JSCValue* item = jsc_value_object_get_property_at_index(measured, index);
    const double value = jsc_value_to_double(item);
    g_object_unref(item);
    return value;
  };
  CallMeasure out;
  const double kind = number_at(0);
  if (kind == 1 || kind == 2) {
    out.is_text = true;
    out.whole = kind == 1;
    out.pieces = static_cast<std::size_t>(number_at(1));
    out.units = number_at(2);
  }
  g_object_unref(measured);
  return out;
}

// At most this many bytes are converted in one turn of the main loop, so that the window keeps drawing while
// a long call is taken (a turn takes a few milliseconds).
constexpr std::size_t kBytesConvertedPerTurn = 16u * 1024u * 1024u;

// A call whose pieces are being converted to UTF-8 on the main thread (JavaScript values live there), a turn's
// worth at a time. Each piece's code units are read where the engine keeps them and converted straight onto
// the end of the call's text; the text's room is reserved for the most bytes its code units can take (never
// more than the limit, in huge pages when it is large), which costs no memory until it is written. A piece's
// conversion stops before its first lone surrogate: the call's text then ends with that piece's bytes, and the
// call is refused naming the member that holds it. The call is refused when its text passes the limit before
// such a piece, and handed to a command worker once every piece is taken.
struct Gathering {
  BridgeTarget* target = nullptr;
  bool local = false;
  JSCValue* message = nullptr;
  JSGlobalContextRef js = nullptr;
  JSValueRef call = nullptr;  // kept alive by the message
  CallMeasure measure;
  std::size_t next = 0;
  std::string text;
  std::function<void(CommandReply)> respond;

  Gathering() = default;
  Gathering(const Gathering&) = delete;
  Gathering& operator=(const Gathering&) = delete;
  ~Gathering() {
    if (message) g_object_unref(message);
  }

  Utf16Conversion convert(std::size_t index) {
    JSValueRef piece = measure.whole ? call
                                     : JSObjectGetPropertyAtIndex(js, const_cast<JSObjectRef>(call),
                                                                  static_cast<unsigned>(index), nullptr);
    JSStringRef units = piece == nullptr ? nullptr : JSValueToStringCopy(js, piece, nullptr);
    // Only a text the engine has no memory to give is not given: such a call is refused for its size.
    if (units == nullptr) return Utf16Conversion::too_long;
    // The engine's code units are char16_t; the C interface names them JSChar.
    const auto* begin = reinterpret_cast<const char16_t*>(JSStringGetCharactersPtr(units));
    const Utf16Conversion converted =
        append_utf8_of_utf16(std::u16string_view(begin, JSStringGetLength(units)), text, kCommandCallTextLimit);
    JSStringRelease(units);
    return converted;
  }
};

gboolean gather_pieces(gpointer data) {
  auto* gathering = static_cast<Gathering*>(data);
  bool not_unicode = false;
  for (const std::size_t turn_ends = gathering->text.size() + kBytesConvertedPerTurn;
       gathering->next < gathering->measure.pieces && gathering->text.size() < turn_ends;) {
    const Utf16Conversion converted = gathering->convert(gathering->next++);
    call_pieces_read().fetch_add(1, std::memory_order_relaxed);
    if (converted == Utf16Conversion::too_long) {
      gathering->respond(CommandReply::rejection(call_too_large_text()));
      delete gathering;
      return G_SOURCE_REMOVE;
    }
    if (converted == Utf16Conversion::lone_surrogate) {
      not_unicode = true;
      break;
    }
  }
  if (!not_unicode && gathering->next < gathering->measure.pieces) return G_SOURCE_CONTINUE;
  runtime::spawn([target = gathering->target, local = gathering->local, text = std::move(gathering->text),
                  not_unicode, respond = std::move(gathering->respond)]() mutable {
    route_call(target, local, std::move(text), not_unicode, std::move(respond));
  });
  delete gathering;
  return G_SOURCE_REMOVE;
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
  auto* target = static_cast<BridgeTarget*>(data);
  auto gathering = std::make_unique<Gathering>();
  gathering->respond = reply_to(message, reply);
  gathering->measure = measure_call(message);
  const CallMeasure& measure = gathering->measure;
  if (!measure.is_text) {
    gathering->respond(CommandReply::rejection("A command call must be JSON text {cmd, args}"));
    return TRUE;
  }
  if (measure.pieces > kCommandCallPieceLimit) {
    gathering->respond(CommandReply::rejection(call_in_too_many_pieces_text()));
    return TRUE;
  }
  // A text longer than the limit in UTF-16 code units has more bytes still: refused before it is copied.
  if (measure.units > static_cast<double>(kCommandCallTextLimit)) {
    gathering->respond(CommandReply::rejection(call_too_large_text()));
    return TRUE;
  }
  gathering->target = target;
  gathering->local = target->view != nullptr && is_app_address(webkit_web_view_get_uri(target->view));
  gathering->message = JSC_VALUE(g_object_ref(message));
  gathering->js = jscContextGetJSContext(jsc_value_get_context(message));
  gathering->call = jscValueGetJSValue(message);
  // A code unit takes at most three bytes of UTF-8 (a pair of them four).
  reserve_text_room(gathering->text, std::min(kCommandCallTextLimit, 3 * static_cast<std::size_t>(measure.units)));
  // The first turn's worth is taken at once: a short call waits for no other source.
  Gathering* taken = gathering.release();
  if (gather_pieces(taken) == G_SOURCE_CONTINUE) g_idle_add(gather_pieces, taken);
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
