#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "shell/bridge_protocol.h"

namespace glowdeck {
namespace {

using nlohmann::json;

// The two string arguments of a delivery script, read back as a JSON array:
// what the page's engine sees as the call's arguments.
std::vector<std::string> delivery_arguments(const std::string& script) {
  const std::string prefix = "window." + std::string(kDeliverFunction) + "(";
  EXPECT_EQ(script.rfind(prefix, 0), 0u) << script;
  EXPECT_EQ(script.substr(script.size() - 2), ");") << script;
  const std::string args = script.substr(prefix.size(), script.size() - prefix.size() - 2);
  const json parsed = json::parse("[" + args + "]", nullptr, false);
  EXPECT_TRUE(parsed.is_array()) << script;
  if (!parsed.is_array()) return {};
  return parsed.get<std::vector<std::string>>();
}

TEST(BridgeDelivery, PayloadAndEventStayDataWhateverTheyHold) {
  const std::vector<std::string> payloads = {
      R"({"x":1.5,"y":2,"left":true})",
      R"({"keys":["\"); alert(1); (\"", "\\", "⌘", "←"]})",
      "\"</script><script>alert(1)</script>\"",
      "\"line\u2028sep\u2029para\"",
      "\"tab\\tnew\\nline\"",
      std::string("\"ctrl") + '\x01' + '\x1f' + "\"",
      "null",
      "\"emoji 😀 and ü\"",
  };
  std::string script;
  for (const std::string& payload : payloads) {
    build_delivery_script(script, "mouse-update", payload);
    const auto args = delivery_arguments(script);
    ASSERT_EQ(args.size(), 2u) << script;
    EXPECT_EQ(args[0], "mouse-update");
    EXPECT_EQ(args[1], payload);
    // No raw line terminator or tag opener reaches the script text.
    EXPECT_EQ(script.find('\n'), std::string::npos) << script;
    EXPECT_EQ(script.find("\u2028"), std::string::npos) << script;
    EXPECT_EQ(script.find('<'), std::string::npos) << script;
  }
}

TEST(BridgeDelivery, ReusesTheBufferWithoutLeftovers) {
  std::string script;
  build_delivery_script(script, "a", std::string(500, 'x'));
  build_delivery_script(script, "b", "1");
  EXPECT_EQ(script, "window." + std::string(kDeliverFunction) + "(\"b\",\"1\");");
}

struct RequestCase {
  const char* message;
  const char* expected;  // "invoke:<name>:<args>", "listen:<event>", "close", or "error:<text>"
};

std::string describe(const Result<BridgeRequest>& request) {
  if (!request) return "error:" + request.error();
  if (const auto* invoke = std::get_if<InvokeRequest>(&request.value())) {
    return "invoke:" + invoke->name + ":" + invoke->args.dump();
  }
  if (const auto* listen = std::get_if<ListenRequest>(&request.value())) {
    return "listen:" + listen->event;
  }
  return "close";
}

TEST(BridgeRequests, AreReadOrRefusedWithAClearText) {
  const std::string bad_args = "error:invalid args for command echo: expected a JSON object";
  const std::string bad_event =
      "error:listen: event names may only hold letters, digits, '-', '_', ':' and '/'";
  const RequestCase cases[] = {
      {R"({"kind":"invoke","name":"autostart_set","args":"{\"enabled\":true}"})",
       R"(invoke:autostart_set:{"enabled":true})"},
      {R"({"kind":"invoke","name":"is_onboarded","args":"{}"})", "invoke:is_onboarded:{}"},
      {R"({"kind":"invoke","name":"echo","args":"[1,2]"})", bad_args.c_str()},
      {R"({"kind":"invoke","name":"echo","args":"null"})", bad_args.c_str()},
      {R"({"kind":"invoke","name":"echo","args":"5"})", bad_args.c_str()},
      {R"({"kind":"invoke","name":"echo","args":"\"text\""})", bad_args.c_str()},
      {R"({"kind":"invoke","name":"echo","args":"{broken"})", bad_args.c_str()},
      {R"({"kind":"invoke","name":"echo","args":""})", bad_args.c_str()},
      {R"({"kind":"invoke","name":"echo","args":{}})", bad_args.c_str()},
      {R"({"kind":"invoke","name":"echo"})", bad_args.c_str()},
      {R"({"kind":"invoke","name":"","args":"{}"})",
       "error:invoke: the command name must be a non-empty string"},
      {R"({"kind":"invoke","name":7,"args":"{}"})",
       "error:invoke: the command name must be a non-empty string"},
      {R"({"kind":"listen","event":"mouse-update"})", "listen:mouse-update"},
      {R"({"kind":"listen","event":"ns:a/b_c"})", "listen:ns:a/b_c"},
      {R"({"kind":"listen","event":"bad name"})", bad_event.c_str()},
      {R"({"kind":"listen","event":""})", bad_event.c_str()},
      {R"({"kind":"listen"})", bad_event.c_str()},
      {R"({"kind":"close"})", "close"},
      {R"({"kind":"explode"})", "error:malformed bridge message"},
      {R"({"name":"echo"})", "error:malformed bridge message"},
      {R"([1,2])", "error:malformed bridge message"},
      {"", "error:malformed bridge message"},
      {"{not json", "error:malformed bridge message"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(describe(parse_bridge_request(c.message)), c.expected) << c.message;
  }
}

TEST(BridgeReplies, CarryTheValueOrTheErrorText) {
  EXPECT_EQ(json::parse(reply_value(json{{"a", {1, 2}}})),
            (json{{"ok", true}, {"value", {{"a", {1, 2}}}}}));
  EXPECT_EQ(json::parse(reply_value(nullptr)), (json{{"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(json::parse(reply_error("unknown command: nope")),
            (json{{"ok", false}, {"error", "unknown command: nope"}}));
  // A system error text with broken UTF-8 must not throw across the bridge.
  const std::string broken = std::string("write onboarded flag: ") + '\xff' + '\xfe';
  const json reply = json::parse(reply_error(broken));
  EXPECT_FALSE(reply["ok"].get<bool>());
  EXPECT_EQ(reply["error"].get<std::string>().rfind("write onboarded flag: ", 0), 0u);
}

TEST(BridgeScript, CallsTheBridgeWithItsWindowLabelAsData) {
  const std::string source = bridge_script_source("((label) => {})\n\n", "main\"+alert(1)+\"");
  EXPECT_EQ(source, "((label) => {})(\"main\\\"+alert(1)+\\\"\");\n");
}

}  // namespace
}  // namespace glowdeck
