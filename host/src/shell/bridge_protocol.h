// The page bridge's wire format: requests from pages, replies to them, and
// the scripts that deliver host events. Pure text handling, no GTK.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "shell/result.h"

namespace glowdeck {

// The script message handler that the bridge posts to.
inline constexpr std::string_view kBridgeHandlerName = "glowdeck";
// The page-global function through which host events reach the bridge
// (defined by the bridge script).
inline constexpr std::string_view kDeliverFunction = "__glowdeck_deliver";

struct InvokeRequest {
  std::string name;
  nlohmann::json args;  // always an object
};
struct ListenRequest {
  std::string event;
};
struct CloseRequest {};
using BridgeRequest = std::variant<InvokeRequest, ListenRequest, CloseRequest>;

// Reads one request as posted by the bridge script (JSON text of the
// message). Fails with a text fit to show the page.
Result<BridgeRequest> parse_bridge_request(std::string_view message_json);

// Event names are short words: letters, digits, '-', '_', ':' and '/'.
bool is_valid_event_name(std::string_view name);

// The reply envelopes that the bridge script unpacks into a resolved or a
// rejected promise.
std::string reply_value(const nlohmann::json& value);
std::string reply_error(std::string_view text);

// Appends `text` as a double-quoted JavaScript string literal. The text is
// data: no character of it can end the literal.
void append_js_string_literal(std::string& out, std::string_view text);

// Replaces `out` with the script that hands one event to the bridge. The
// payload travels as a string literal and is parsed with JSON.parse, so it
// can never run as script.
void build_delivery_script(std::string& out, std::string_view event, std::string_view payload_json);

// Where the page half of the bridge lies in the page tree: an expression of
// one parameter, the window's label.
inline constexpr std::string_view kBridgeScriptPath = "src/bridge/bridge.js";

// The script to inject for the window labelled `label`: the bridge's
// expression (the text of kBridgeScriptPath) called with the label.
std::string bridge_script_source(std::string_view bridge_script, std::string_view label);

}  // namespace glowdeck
