#include <gtest/gtest.h>

#include <glib.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/gtk/emit_queue.h"
#include "platform/linux/gtk/ui_thread.h"

namespace glowdeck::platform {
namespace {

// Iterates the default main context (the "UI thread" of these tests) until
// `done` holds or a generous deadline passes.
template <class Done>
bool iterate_until(Done done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

TEST(UiThread, CallsFromAWorkerRunOnTheUiThreadAndReturnTheirValue) {
  UiThread ui;
  ui.bind_current_thread();
  const auto ui_id = std::this_thread::get_id();
  std::atomic<bool> finished{false};
  std::optional<std::thread::id> ran_on;
  std::optional<int> answer;
  std::thread worker([&] {
    answer = ui.call([&] {
      ran_on = std::this_thread::get_id();
      return 42;
    });
    finished = true;
  });
  ASSERT_TRUE(iterate_until([&] { return finished.load(); }));
  worker.join();
  EXPECT_EQ(answer, 42);
  EXPECT_EQ(ran_on, ui_id);

  // On the UI thread itself the call runs at once, without the loop.
  EXPECT_EQ(ui.call([] { return 7; }), 7);
}

TEST(UiThread, AfterTheLoopEndedWaitingCallersReturnNone) {
  UiThread ui;
  ui.bind_current_thread();
  std::atomic<bool> finished{false};
  std::atomic<bool> ran{false};
  std::optional<int> answer = 0;
  std::thread worker([&] {
    answer = ui.call([&] {
      ran = true;
      return 1;
    });
    finished = true;
  });
  // Let the worker queue its call, then end the loop without running it.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ui.stop();
  worker.join();
  EXPECT_TRUE(finished);
  EXPECT_EQ(answer, std::nullopt);
  // The queued task is dropped, also if the context is iterated later.
  for (int i = 0; i < 10; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_FALSE(ran);
  EXPECT_FALSE(ui.post([] {}));
}

TEST(EmitQueue, DeliversOnTheUiThreadInCallOrderFromEveryThread) {
  const auto ui_id = std::this_thread::get_id();
  std::vector<std::string> delivered;
  bool off_thread = false;
  EmitQueue queue([&](std::string_view event, std::string_view payload) {
    off_thread |= std::this_thread::get_id() != ui_id;
    delivered.push_back(std::string(event) + "=" + std::string(payload));
  });
  constexpr int kPerThread = 2000;
  auto producer = [&](const char* event) {
    for (int i = 0; i < kPerThread; ++i) ASSERT_TRUE(queue.push(event, std::to_string(i)));
  };
  std::thread a(producer, "a");
  std::thread b(producer, "b");
  queue.push("ui", "0");  // from the UI thread too
  a.join();
  b.join();
  ASSERT_TRUE(iterate_until([&] { return delivered.size() == 2 * kPerThread + 1; }));
  EXPECT_FALSE(off_thread);
  // Each thread's events keep their order.
  int next_a = 0;
  int next_b = 0;
  for (const std::string& item : delivered) {
    if (item.rfind("a=", 0) == 0) EXPECT_EQ(item, "a=" + std::to_string(next_a++));
    if (item.rfind("b=", 0) == 0) EXPECT_EQ(item, "b=" + std::to_string(next_b++));
  }
  EXPECT_EQ(next_a, kPerThread);
  EXPECT_EQ(next_b, kPerThread);
}

TEST(EmitQueue, AWaitingPointerSampleGivesWayToTheNextWithTheSameButtons) {
  const std::string up = R"(,"left":false,"right":false,"middle":false})";
  const std::string down = R"(,"left":true,"right":false,"middle":false})";
  std::vector<std::string> delivered;
  EmitQueue queue([&](std::string_view event, std::string_view payload) {
    delivered.push_back(std::string(event) + " " + std::string(payload));
  });
  // Queued while the UI thread is busy: only the latest of each run of
  // equal buttons is left, a press and its release are never lost, and
  // other events keep their place.
  const std::pair<const char*, std::string> pushed[] = {
      {"mouse-update", R"({"x":1,"y":1)" + up},   {"mouse-update", R"({"x":2,"y":2)" + up},
      {"mouse-update", R"({"x":3,"y":3)" + down}, {"mouse-update", R"({"x":4,"y":4)" + down},
      {"mouse-update", R"({"x":5,"y":5)" + up},   {"paint-mode", "true"},
      {"mouse-update", R"({"x":6,"y":6)" + up},   {"mouse-update", R"({"x":7,"y":7)" + up},
  };
  for (const auto& [event, payload] : pushed) ASSERT_TRUE(queue.push(event, payload));
  ASSERT_TRUE(iterate_until([&] { return delivered.size() >= 5; }));
  EXPECT_EQ(delivered, (std::vector<std::string>{
                           "mouse-update "
                           R"({"x":2,"y":2)" +
                               up,
                           "mouse-update "
                           R"({"x":4,"y":4)" +
                               down,
                           "mouse-update "
                           R"({"x":5,"y":5)" +
                               up,
                           "paint-mode true",
                           "mouse-update "
                           R"({"x":7,"y":7)" +
                               up,
                       }));
}

TEST(EmitQueue, ClosedQueueDropsPendingEventsAndRefusesNewOnes) {
  int delivered = 0;
  EmitQueue queue([&](std::string_view, std::string_view) { ++delivered; });
  ASSERT_TRUE(queue.push("a", "1"));
  queue.close();
  EXPECT_FALSE(queue.push("a", "2"));
  for (int i = 0; i < 10; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(delivered, 0);
}

}  // namespace
}  // namespace glowdeck::platform
