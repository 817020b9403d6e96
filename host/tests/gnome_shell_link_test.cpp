// The program's side of the GNOME Shell extension against a stand-in for an
// extension that never answers SetOverlay (a method that throws in the shell
// never replies) on a private session bus.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/gnome/gnome_shell_link.h"

namespace glowdeck::platform {
namespace {

constexpr const char* kIntrospection =
    "<node><interface name='com.vexa.Glowdeck.Shell1'>"
    "<method name='Attach'><arg type='as' name='taken' direction='out'/></method>"
    "<method name='Detach'/>"
    "<method name='SetOverlay'><arg type='s' name='description' direction='in'/>"
    "<arg type='b' name='takes_pointer' direction='in'/></method>"
    "</interface></node>";

// Runs on a thread of its own, so that the link's blocking calls get answers.
class SilentExtension {
 public:
  explicit SilentExtension(const char* address) {
    thread_ = std::thread([this, address = std::string(address)] { run(address); });
    while (!owned_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ~SilentExtension() {
    g_main_loop_quit(loop_);
    thread_.join();
  }
  // The takes_pointer of each SetOverlay received, in order.
  std::vector<bool> overlay_calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  void run(const std::string& address) {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    loop_ = g_main_loop_new(context, FALSE);
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    static const GDBusInterfaceVTable vtable{&SilentExtension::on_call, nullptr, nullptr, {}};
    g_dbus_connection_register_object(bus, "/com/vexa/Glowdeck/Shell", node->interfaces[0],
                                      &vtable, this, nullptr, nullptr);
    g_dbus_node_info_unref(node);
    const guint owner = g_bus_own_name_on_connection(
        bus, "com.vexa.Glowdeck.Shell", G_BUS_NAME_OWNER_FLAGS_NONE,
        +[](GDBusConnection*, const char*, gpointer data) {
          static_cast<SilentExtension*>(data)->owned_ = true;
        },
        nullptr, this, nullptr);
    g_main_loop_run(loop_);
    g_bus_unown_name(owner);
    for (GDBusMethodInvocation* held : held_) g_object_unref(held);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  static void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto& self = *static_cast<SilentExtension*>(data);
    const std::string name(method);
    if (name == "Attach") {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(as)", nullptr));
    } else if (name == "SetOverlay") {
      gboolean takes = FALSE;
      g_variant_get(parameters, "(&sb)", nullptr, &takes);
      std::lock_guard lock(self.mutex_);
      self.calls_.push_back(takes != FALSE);
      self.held_.push_back(G_DBUS_METHOD_INVOCATION(g_object_ref(invocation)));  // no answer
    } else {
      g_dbus_method_invocation_return_value(invocation, nullptr);
    }
  }

  std::thread thread_;
  GMainLoop* loop_ = nullptr;
  std::atomic<bool> owned_{false};
  std::mutex mutex_;
  std::vector<bool> calls_;
  std::vector<GDBusMethodInvocation*> held_;
};

void spin_for(std::chrono::milliseconds span) {
  const auto end = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < end) {
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// One call at a time, whatever the keys do meanwhile; the last state is sent
// when the call in flight ends; a timeout that keeps coming is logged once.
TEST(GnomeShellLinkTest, OverlayCallsToAStuckShellNeitherPileUpNorRepeatTheirLog) {
  GTestDBus* bus = g_test_dbus_new(G_TEST_DBUS_NONE);
  g_test_dbus_up(bus);
  {
    SilentExtension extension(g_test_dbus_get_bus_address(bus));
    GnomeShellLink link([](const Hotkey&, HotkeyState) {});
    ASSERT_TRUE(link.attach());
    ::testing::internal::CaptureStderr();
    link.set_overlay(0x400001);
    for (const bool takes : {true, false, true, false, true}) link.set_overlay_takes_pointer(takes);
    spin_for(std::chrono::milliseconds(400));
    EXPECT_EQ(extension.overlay_calls(), std::vector<bool>{false});
    spin_for(std::chrono::milliseconds(2400));  // two timeouts of about a second
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(extension.overlay_calls(), (std::vector<bool>{false, true}));
    std::size_t told = 0;
    for (std::size_t at = 0; (at = log.find("Timeout was reached", at)) != std::string::npos; ++at)
      ++told;
    EXPECT_EQ(told, 1u) << log;
    link.stop();
  }
  g_test_dbus_down(bus);
  g_object_unref(bus);
}

}  // namespace
}  // namespace glowdeck::platform
