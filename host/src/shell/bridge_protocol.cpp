// The page bridge's wire format and the bridge script itself.
#include "shell/bridge_protocol.h"

namespace glowdeck {

namespace {

using nlohmann::json;

std::string dump(const json& value) {
  // Invalid UTF-8 must not throw across the bridge; replace it instead.
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

bool is_valid_event_name(std::string_view name) {
  if (name.empty() || name.size() > 128) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_' || c == ':' || c == '/';
    if (!ok) return false;
  }
  return true;
}

Result<BridgeRequest> parse_bridge_request(std::string_view message_json) {
  using R = Result<BridgeRequest>;
  const json message = json::parse(message_json, nullptr, false);
  if (message.is_discarded() || !message.is_object()) {
    return R::failure("malformed bridge message");
  }
  const auto kind = message.find("kind");
  if (kind == message.end() || !kind->is_string()) return R::failure("malformed bridge message");

  if (*kind == "invoke") {
    const auto name = message.find("name");
    if (name == message.end() || !name->is_string() ||
        name->get_ref<const std::string&>().empty()) {
      return R::failure("invoke: the command name must be a non-empty string");
    }
    const std::string& command = name->get_ref<const std::string&>();
    const auto args_text = message.find("args");
    if (args_text == message.end() || !args_text->is_string()) {
      return R::failure("invalid args for command " + command + ": expected a JSON object");
    }
    json args = json::parse(args_text->get_ref<const std::string&>(), nullptr, false);
    if (args.is_discarded() || !args.is_object()) {
      return R::failure("invalid args for command " + command + ": expected a JSON object");
    }
    return R::success(InvokeRequest{command, std::move(args)});
  }
  if (*kind == "listen") {
    const auto event = message.find("event");
    if (event == message.end() || !event->is_string() ||
        !is_valid_event_name(event->get_ref<const std::string&>())) {
      return R::failure("listen: event names may only hold letters, digits, '-', '_', ':' and '/'");
    }
    return R::success(ListenRequest{event->get<std::string>()});
  }
  if (*kind == "close") return R::success(CloseRequest{});
  return R::failure("malformed bridge message");
}

std::string reply_value(const json& value) { return dump(json{{"ok", true}, {"value", value}}); }

std::string reply_error(std::string_view text) {
  return dump(json{{"ok", false}, {"error", std::string(text)}});
}

void append_js_string_literal(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      default:
        break;
    }
    // Line and paragraph separators (E2 80 A8/A9) end a line in older engines.
    if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xA8) {
      out += (static_cast<unsigned char>(text[i + 2]) == 0xA8) ? "\\u2028" : "\\u2029";
      i += 2;
      continue;
    }
    if (c < 0x20 || c == 0x7F || c == '<') {
      // '<' too, so "</script>" or "<!--" never appears in the source text.
      out += "\\u00";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
      continue;
    }
    out.push_back(static_cast<char>(c));
  }
  out.push_back('"');
}

void build_delivery_script(std::string& out, std::string_view event,
                           std::string_view payload_json) {
  out.clear();
  out += "window.";
  out += kDeliverFunction;
  out += '(';
  append_js_string_literal(out, event);
  out += ',';
  append_js_string_literal(out, payload_json);
  out += ");";
}

std::string bridge_script_source(std::string_view bridge_script, std::string_view label) {
  std::string source(bridge_script);
  while (!source.empty() && (source.back() == '\n' || source.back() == ' ')) source.pop_back();
  source += '(';
  append_js_string_literal(source, label);
  source += ");\n";
  return source;
}

}  // namespace glowdeck
