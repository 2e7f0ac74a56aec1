// The HTTP plug-in: requests of the page sent by the host, within the allow-list of the call's grants.
#include "http_plugin/http_requests.h"
#include "desktop/plugin_commands.h"

namespace tessaron::desktop {

namespace {

// One instance for the whole process, created on first use. The handlers must share it, because
// the id that fetch hands out is looked up again by the later commands.
http_plugin::HttpRequests& requests() {
  static http_plugin::HttpRequests instance;
  return instance;
}

Result<std::uint64_t, std::string> request_id(const PluginCall& call) {
  // Accepts only a non-negative integer: -1, 1.5 and "7" are refused before any request is
  // touched.
  if (!call.args.is_object() || !call.args.contains("rid") || !call.args["rid"].is_number_unsigned()) {
    return fail("invalid args `rid` for command `" + call.command + "`: expected a request id");
  }
  return call.args["rid"].get<std::uint64_t>();
}

// Copies the respond function out of the call, so the answer can be given after the handler has
// returned and the call is gone.
http_plugin::Answer reply_to(const PluginCall& call) {
  return [respond = call.respond](Result<Json, std::string> result) {
    respond(result ? CommandReply::success(std::move(result).value()) : CommandReply::rejection(result.error()));
  };
}

}  // namespace

// The page first calls fetch, which prepares a request and answers its id, then passes that id as
// "rid" to fetch_send, fetch_read_body or the cancel commands.
void add_http_commands(PluginHandlers& h) {
  h["plugin:http|fetch"] = [](PluginHost&, PluginCall& call) {
    Result<http_plugin::RequestConfig, std::string> config = http_plugin::read_request_config(call.args);
    if (!config) return refuse(call, config.error());
    // The call's scope is handed over only here; the later commands pass just the id.
    Result<std::uint64_t, std::string> rid = requests().prepare(std::move(config).value(), call.scope);
    if (!rid) return refuse(call, rid.error());
    answer(call, rid.value());
  };
  h["plugin:http|fetch_send"] = [](PluginHost&, PluginCall& call) {
    Result<std::uint64_t, std::string> rid = request_id(call);
    if (!rid) return refuse(call, rid.error());
    // No answer is given here: the function from reply_to answers the call once the result is
    // there.
    requests().send(rid.value(), reply_to(call));
  };
  h["plugin:http|fetch_read_body"] = [](PluginHost&, PluginCall& call) {
    Result<std::uint64_t, std::string> rid = request_id(call);
    if (!rid) return refuse(call, rid.error());
    requests().read_body(rid.value(), reply_to(call));
  };
  h["plugin:http|fetch_cancel"] = [](PluginHost&, PluginCall& call) {
    Result<std::uint64_t, std::string> rid = request_id(call);
    if (!rid) return refuse(call, rid.error());
    requests().cancel(rid.value());
    // This null answers the cancel command itself, not the fetch_send or fetch_read_body call that
    // may be waiting.
    answer(call, nullptr);
  };
  h["plugin:http|fetch_cancel_body"] = [](PluginHost&, PluginCall& call) {
    Result<std::uint64_t, std::string> rid = request_id(call);
    if (!rid) return refuse(call, rid.error());
    requests().cancel_body(rid.value());
    answer(call, nullptr);
  };
}

}  // namespace tessaron::desktop
