#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "input/pointer_sampler.h"
#include "recording_shell.h"

namespace glowdeck {
namespace {

using testing::has_call;
using testing::RecordingShell;
using testing::ScriptedProbe;

PointerReading at(std::int32_t x, std::int32_t y) {
  PointerReading r;
  r.position_ok = true;
  r.x = x;
  r.y = y;
  return r;
}

TEST(PointerSamplerTest, PositionIsDividedByTheScaleFactor) {
  const struct {
    PointerReading reading;
    double scale;
    double x, y;
  } cases[] = {
      {at(1500, 300), 1.5, 1000, 200},
      {at(1001, 0), 1.5, 1001 / 1.5, 0},
      {at(-1920, -40), 1.0, -1920, -40},  // a monitor left of and above the primary
      {at(5000, 3000), 2.0, 2500, 1500},  // beyond the overlay: not clamped
  };
  for (const auto& c : cases) {
    const MouseUpdate u = mouse_update_from(c.reading, c.scale);
    EXPECT_EQ(u.x, c.x);
    EXPECT_EQ(u.y, c.y);
  }
}

TEST(PointerSamplerTest, AnUnreadablePositionIsTheOriginWithTheButtonsOfTheCycle) {
  PointerReading r;
  r.position_ok = false;
  r.x = 77;
  r.y = 88;
  r.left = true;
  r.middle = true;
  const MouseUpdate u = mouse_update_from(r, 1.5);
  EXPECT_EQ(u.x, 0);
  EXPECT_EQ(u.y, 0);
  EXPECT_TRUE(u.left);
  EXPECT_FALSE(u.right);
  EXPECT_TRUE(u.middle);
}

TEST(PointerSamplerTest, PayloadIsExactlyTheFiveMembersInOrder) {
  const struct {
    MouseUpdate update;
    const char* json;
  } cases[] = {
      {{1000, 200, true, false, false},
       R"({"x":1000,"y":200,"left":true,"right":false,"middle":false})"},
      {{1001 / 1.5, 0.5, false, true, true},
       R"({"x":667.3333333333334,"y":0.5,"left":false,"right":true,"middle":true})"},
      {{-1920, -0.25, true, true, false},
       R"({"x":-1920,"y":-0.25,"left":true,"right":true,"middle":false})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mouse_update_json(c.update), c.json);
    // Valid JSON, and the numbers read back to the same doubles.
    const auto parsed = nlohmann::json::parse(mouse_update_json(c.update));
    EXPECT_EQ(parsed["x"].get<double>(), c.update.x);
    EXPECT_EQ(parsed["y"].get<double>(), c.update.y);
  }
}

TEST(PointerSamplerTest, ScaleFactorFallsBackToOneWhenItCannotDivide) {
  const struct {
    Result<double> answer;
    double used;
  } cases[] = {
      {Result<double>::success(1.5), 1.5},
      {Result<double>::success(1.25), 1.25},
      {Result<double>::failure("no window"), 1.0},
      {Result<double>::success(0.0), 1.0},
      {Result<double>::success(-2.0), 1.0},
      {Result<double>::success(std::numeric_limits<double>::quiet_NaN()), 1.0},
      {Result<double>::success(std::numeric_limits<double>::infinity()), 1.0},
  };
  for (const auto& c : cases) {
    RecordingShell shell;
    shell.scale = c.answer;
    EXPECT_EQ(sampler_scale_factor(shell, WindowHandle{"main"}), c.used);
  }
}

TEST(PointerSamplerTest, EveryCycleEmitsOneSampleEvenWhenEmittingFails) {
  RecordingShell shell;
  shell.fail("emit");
  ScriptedProbe probe;
  PointerReading down = at(300, 150);
  down.left = true;
  probe.pointer = {at(30, 60), down};
  std::string buffer;
  emit_pointer_sample(shell, probe, 1.5, buffer);
  emit_pointer_sample(shell, probe, 1.5, buffer);
  const std::vector<std::string> expected = {
      R"(emit mouse-update {"x":20,"y":40,"left":false,"right":false,"middle":false})",
      R"(emit mouse-update {"x":200,"y":100,"left":true,"right":false,"middle":false})",
  };
  EXPECT_EQ(shell.calls(), expected);
}

// The thread runs for the rest of the test program, so its shell is never freed.
TEST(PointerSamplerTest, ThreadLogsItsScaleAndEmitsScaledSamples) {
  auto* shell = new RecordingShell;
  shell->scale = Result<double>::success(1.5);
  shell->max_pointer_emits = 3;
  shell->make_probe = [] {
    auto probe = std::make_unique<ScriptedProbe>();
    probe->pointer = {at(1500, 300)};
    return probe;
  };
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(spawn_pointer_sampler(*shell, WindowHandle{"main"}));
  const std::string sample =
      R"(emit mouse-update {"x":1000,"y":200,"left":false,"right":false,"middle":false})";
  const bool emitted = shell->wait_for(
      [&](const auto& calls) { return std::count(calls.begin(), calls.end(), sample) == 3; });
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(emitted);
  EXPECT_EQ(log, "[vexa-glowdeck] mouse thread up, scale=1.5\n");
  const auto calls = shell->calls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[0], "scale_factor main");
  EXPECT_EQ(calls[1], "open_input_probe");
}

TEST(PointerSamplerTest, ThreadWaitsForAProbeInsteadOfSendingMadeUpSamples) {
  auto* shell = new RecordingShell;
  shell->scale = Result<double>::failure("window gone");
  shell->max_pointer_emits = 1;
  shell->fail("open_input_probe");
  shell->make_probe = [] {
    auto probe = std::make_unique<ScriptedProbe>();
    probe->pointer = {at(7, 9)};
    return probe;
  };
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(spawn_pointer_sampler(*shell, WindowHandle{"main"}));
  ASSERT_TRUE(shell->wait_for([](const auto& calls) { return calls.size() >= 2; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  for (const auto& call : shell->calls()) EXPECT_EQ(call.rfind("emit", 0), std::string::npos);

  shell->clear_failures();  // the system lets the sampler in from now on
  const std::string sample =
      R"(emit mouse-update {"x":7,"y":9,"left":false,"right":false,"middle":false})";
  const bool emitted = shell->wait_for([&](const auto& calls) { return has_call(calls, sample); },
                                       std::chrono::seconds(3));
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(emitted);
  EXPECT_EQ(log,
            "[vexa-glowdeck] mouse thread up, scale=1\n"
            "[vexa-glowdeck] mouse thread cannot read input (scripted failure: "
            "open_input_probe), retrying every second\n");
}

}  // namespace
}  // namespace glowdeck
