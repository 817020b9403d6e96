#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/linux/webkit/channel_packet.h"
#include "platform/linux/webkit/page_route.h"

namespace glowdeck::platform {
namespace {

using Sent = PageRoute::Sent;

// The next packet on the page's end, if one is waiting.
std::optional<std::string> next_packet(int fd) {
  std::vector<char> buffer(1 << 16);
  const ssize_t n = recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
  if (n < 0) return std::nullopt;
  return std::string(buffer.data(), static_cast<std::size_t>(n));
}

TEST(ChannelPacket, CarriesTheEventAndThePayloadApart) {
  std::string packet;
  encode_channel_packet(packet, "mouse-update", R"({"x":1})");
  const auto parts = decode_channel_packet(packet);
  ASSERT_TRUE(parts);
  EXPECT_EQ(parts->first, "mouse-update");
  EXPECT_EQ(parts->second, R"({"x":1})");

  for (const std::string bad :
       {std::string("no separator"), std::string("\0null", 5), std::string()}) {
    EXPECT_FALSE(decode_channel_packet(bad)) << bad;
  }
}

TEST(PageRoute, SendsOnlyWhatThePageListensToOnceItsSocketIsOpen) {
  PageRoute route;
  EXPECT_EQ(route.send("mouse-update", "null"), Sent::kNotListening);
  route.subscribe("mouse-update");
  EXPECT_EQ(route.send("mouse-update", "null"), Sent::kNotOpen);  // WebKit's way

  std::string error;
  const int page = route.open(error);
  ASSERT_GE(page, 0) << error;
  EXPECT_TRUE(route.open_now());
  EXPECT_EQ(route.send("mouse-update", R"({"x":3,"y":4})"), Sent::kSent);
  EXPECT_EQ(route.send("keys-pressed", R"({"keys":["A"]})"), Sent::kNotListening);
  EXPECT_EQ(route.send("mouse-update", R"({"x":5,"y":6})"), Sent::kSent);

  // One packet per event, in order.
  std::string expected;
  encode_channel_packet(expected, "mouse-update", R"({"x":3,"y":4})");
  EXPECT_EQ(next_packet(page), expected);
  encode_channel_packet(expected, "mouse-update", R"({"x":5,"y":6})");
  EXPECT_EQ(next_packet(page), expected);
  EXPECT_EQ(next_packet(page), std::nullopt);

  route.clear_subscriptions();  // a new document
  EXPECT_EQ(route.send("mouse-update", "null"), Sent::kNotListening);
  close(page);
}

std::string sample(int x, bool left) {
  return R"({"x":)" + std::to_string(x) + R"(,"y":0,"left":)" + (left ? "true" : "false") +
         R"(,"right":false,"middle":false})";
}

// Reads every waiting packet; returns their payloads.
std::vector<std::string> drain(int fd) {
  std::vector<std::string> payloads;
  while (auto packet = next_packet(fd)) {
    payloads.emplace_back(decode_channel_packet(*packet)->second);
  }
  return payloads;
}

TEST(PageRoute, EventsForABusyPageWaitInOrderAndTheSenderNeverBlocks) {
  PageRoute route;
  route.subscribe("mouse-update");
  route.subscribe("annotation-mode");
  std::string error;
  const int page = route.open(error);
  ASSERT_GE(page, 0) << error;
  // Fill the socket as a page that reads nothing would.
  int sent = 0;
  while (route.send("mouse-update", sample(0, false)) == Sent::kSent) ++sent;
  ASSERT_GT(sent, 0);
  // Waiting: samples with the same buttons give way to the newest, a press
  // and a mode change keep their place.
  EXPECT_EQ(route.send("mouse-update", sample(1, false)), Sent::kWaiting);
  EXPECT_EQ(route.send("mouse-update", sample(2, false)), Sent::kWaiting);
  EXPECT_EQ(route.send("mouse-update", sample(3, true)), Sent::kWaiting);
  EXPECT_EQ(route.send("annotation-mode", "true"), Sent::kWaiting);
  EXPECT_EQ(route.send("mouse-update", sample(4, true)), Sent::kWaiting);

  EXPECT_EQ(drain(page).size(), static_cast<std::size_t>(sent));  // the page catches up
  EXPECT_EQ(route.send("mouse-update", sample(5, true)), Sent::kSent);
  EXPECT_EQ(drain(page), (std::vector<std::string>{sample(2, false), sample(3, true), "true",
                                                   sample(4, true), sample(5, true)}));

  EXPECT_EQ(route.send("mouse-update", std::string(4 << 20, ' ')), Sent::kTooLarge);
  close(page);
}

TEST(PageRoute, AHungPageLosesEventsPastTheBound) {
  PageRoute route;
  route.subscribe("keys-pressed");
  std::string error;
  const int page = route.open(error);
  ASSERT_GE(page, 0) << error;
  while (route.send("keys-pressed", R"({"keys":["A"]})") == Sent::kSent) {
  }
  for (std::size_t i = 1; i < PageRoute::kMaxWaiting; ++i) {
    ASSERT_EQ(route.send("keys-pressed", R"({"keys":["B"]})"), Sent::kWaiting);
  }
  EXPECT_EQ(route.send("keys-pressed", R"({"keys":["C"]})"), Sent::kDropped);
  EXPECT_TRUE(route.open_now());  // still the page's socket: its watchdog decides
  close(page);
}

TEST(PageRoute, ASocketWhosePageEndIsGoneSendsTheEventBackToWebKitsWay) {
  PageRoute route;
  route.subscribe("annotation-mode");
  std::string error;
  const int page = route.open(error);
  ASSERT_GE(page, 0) << error;
  close(page);  // the web process died
  EXPECT_EQ(route.send("annotation-mode", "true"), Sent::kNotOpen);
  EXPECT_FALSE(route.open_now());
  EXPECT_EQ(route.send("annotation-mode", "false"), Sent::kNotOpen);

  // A new process gets a new socket.
  const int fresh = route.open(error);
  ASSERT_GE(fresh, 0) << error;
  EXPECT_EQ(route.send("annotation-mode", "true"), Sent::kSent);
  close(fresh);
}

}  // namespace
}  // namespace glowdeck::platform
