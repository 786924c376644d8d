// The desktop colour-scheme reader against a stand-in XDG desktop portal on
// a private session bus (the test runs inside dbus-run-session): the value
// read at start, a change signalled while running, a portal that is not
// there, and no bus at all.
#include <gtest/gtest.h>

#include <gio/gio.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/color_scheme.hpp"

namespace {

using platform::desktop::ColorScheme;
using namespace std::chrono_literals;

// Polls pred about every 10 ms and returns true as soon as it holds, so the 10 s default costs
// time only when a check is going to fail.
template <class F>
bool eventually(F pred, std::chrono::milliseconds limit = 10s) {
  // The steady clock keeps the limit right even if the system time is set while waiting.
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(10ms);
  }
  // One last check after the limit, so a condition that came true during the final sleep still
  // counts.
  return pred();
}

// GDBus needs this description to register the object, and it checks incoming calls against these
// signatures before on_call sees them. The signatures must therefore agree with the formats used
// below: "(&s&s)" for the arguments, "(v)" for the reply and "(ssv)" for the signal.
constexpr const char* kIntrospection = R"(<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="Read">
      <arg type="s" name="namespace" direction="in"/>
      <arg type="s" name="key" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <signal name="SettingChanged">
      <arg type="s" name="namespace"/>
      <arg type="s" name="key"/>
      <arg type="v" name="value"/>
    </signal>
  </interface>
</node>)";

// The portal's Settings interface on its own connection and thread, serving
// one color-scheme value.
class StandInPortal {
 public:
  // Blocks until run() sets ready_, which it does after storing bus_, so change() finds the
  // connection in place. The bus may not have granted the name yet at that point; callers wait for
  // ready() as well.
  explicit StandInPortal(std::uint32_t value) : value_(value) {
    context_ = g_main_context_new();
    thread_ = std::thread([this] { run(); });
    eventually([this] { return ready_.load(); });
  }
  // stop_ is set before the wakeup because run() may be blocked in a context iteration and looks
  // at the flag only once that returns. The context is released after the join, since the thread
  // uses it to the end.
  ~StandInPortal() {
    stop_ = true;
    g_main_context_wakeup(context_);
    thread_.join();
    g_main_context_unref(context_);
  }
  // Reports that the bus granted the portal's name, which is later than ready_. It stays false
  // when no connection could be made.
  bool ready() const { return owned_.load(); }
  // Changes the value and signals it as the portal does.
  void change(std::uint32_t value) {
    // Stored before the signal goes out, so a client that answers the signal with a new Read gets
    // the new value.
    value_ = value;
    // The new variant is floating and the emit call takes it over, so nothing is released here.
    GVariant* v = g_variant_new("(ssv)", "org.freedesktop.appearance", "color-scheme", g_variant_new_uint32(value));
    g_dbus_connection_emit_signal(bus_, nullptr, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
                                  "SettingChanged", v, nullptr);
    // Emitting only queues the message; the flush makes sure it has been written out when change()
    // returns.
    g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
  }
  int reads() const { return reads_; }

 private:
  // Runs on the portal's thread, because the object is registered while context_ is that thread's
  // default. Only a Read of the colour-scheme key raises reads_; other calls get an error reply.
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                      GVariant* params, GDBusMethodInvocation* call, gpointer data) {
    auto* self = static_cast<StandInPortal*>(data);
    const gchar* ns = nullptr;
    const gchar* key = nullptr;
    // The & forms borrow the strings from params, so they are not freed and hold only as long as
    // params does.
    g_variant_get(params, "(&s&s)", &ns, &key);
    if (std::string(method) != "Read" || std::string(ns) != "org.freedesktop.appearance" ||
        std::string(key) != "color-scheme") {
      g_dbus_method_invocation_return_dbus_error(call, "org.freedesktop.portal.Error.NotFound", "no such setting");
      return;
    }
    ++self->reads_;
    // Read wraps the value in one variant more than the signal does.
    g_dbus_method_invocation_return_value(
        call, g_variant_new("(v)", g_variant_new_variant(g_variant_new_uint32(self->value_.load()))));
  }
  static void on_name(GDBusConnection*, const gchar*, gpointer data) { static_cast<StandInPortal*>(data)->owned_ = true; }

  // Thread body: connects, exports the object, serves until stop_, then takes everything down on
  // the same thread. The context is pushed first because GDBus delivers callbacks to the context
  // that was the thread's default at registration.
  void run() {
    g_main_context_push_thread_default(context_);
    GError* err = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &err);
    // A connection of its own, not the shared one from g_bus_get_sync, makes the portal a separate
    // peer on the bus, and closing it leaves other users of the session bus alone.
    if (address)
      bus_ = g_dbus_connection_new_for_address_sync(
          address, GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, &err);
    g_free(address);
    guint reg = 0, own = 0;
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    if (bus_) {
      static const GDBusInterfaceVTable vtable = {&StandInPortal::on_call, nullptr, nullptr, {}};
      // The object is registered before the name is requested, so a client that sees the name
      // appear can call Read at once.
      reg = g_dbus_connection_register_object(bus_, "/org/freedesktop/portal/desktop", info->interfaces[0], &vtable,
                                              this, nullptr, nullptr);
      own = g_bus_own_name_on_connection(bus_, "org.freedesktop.portal.Desktop", G_BUS_NAME_OWNER_FLAGS_NONE,
                                         &StandInPortal::on_name, nullptr, this, nullptr);
    }
    if (err) g_error_free(err);
    // Set even when connecting failed, so the constructor does not sit out its 10 s limit; the
    // loop is then skipped because bus_ is null.
    ready_ = true;
    while (bus_ && !stop_) g_main_context_iteration(context_, TRUE);
    if (bus_) {
      g_bus_unown_name(own);
      g_dbus_connection_unregister_object(bus_, reg);
      g_dbus_connection_close_sync(bus_, nullptr, nullptr);
      g_object_unref(bus_);
    }
    g_dbus_node_info_unref(info);
    // Dispatches what the teardown left queued on the context without blocking, before the context
    // is popped.
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_main_context_pop_thread_default(context_);
  }

  // Atomic because the test thread writes it in change() while on_call reads it on the portal's
  // thread.
  std::atomic<std::uint32_t> value_;
  GMainContext* context_ = nullptr;
  // A plain pointer is enough: run() writes it before the atomic store to ready_, and the
  // constructor waits for that store.
  GDBusConnection* bus_ = nullptr;
  std::thread thread_;
  std::atomic<bool> ready_{false}, owned_{false}, stop_{false};
  std::atomic<int> reads_{0};
};

TEST(ColorScheme, OnlyAnExplicitLightPreferenceIsLight) {
  EXPECT_TRUE(platform::desktop::scheme_is_dark(std::nullopt));  // no portal
  EXPECT_TRUE(platform::desktop::scheme_is_dark(0u));            // no preference
  EXPECT_TRUE(platform::desktop::scheme_is_dark(1u));            // prefer dark
  EXPECT_FALSE(platform::desktop::scheme_is_dark(2u));           // prefer light
  EXPECT_TRUE(platform::desktop::scheme_is_dark(7u));            // unknown values
}

TEST(ColorScheme, FollowsThePortalFromStartAndOnChange) {
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "needs a private session bus (dbus-run-session)";
  // Light is the opposite of the answer given without a portal, so seeing it proves that the value
  // really arrived.
  StandInPortal portal(2);  // prefer light
  ASSERT_TRUE(eventually([&] { return portal.ready(); }));
  std::atomic<int> changes{0};
  auto scheme = ColorScheme::start([&] { ++changes; });
  ASSERT_TRUE(eventually([&] { return !scheme->dark(); })) << "the light preference was not read";
  EXPECT_EQ(portal.reads(), 1);
  // The count is taken here so that the later check sees only callbacks caused by the change. That
  // check polls too, as the callback may come after dark() has already flipped.
  const int after_start = changes;
  EXPECT_GE(after_start, 1);
  portal.change(1);  // prefer dark
  ASSERT_TRUE(eventually([&] { return scheme->dark(); }));
  EXPECT_TRUE(eventually([&] { return changes > after_start; }));
  portal.change(2);
  ASSERT_TRUE(eventually([&] { return !scheme->dark(); }));
  scheme.reset();  // stops promptly while the portal is still there
}

TEST(ColorScheme, WithoutAPortalOrABusItIsDarkAndStopsPromptly) {
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
    // A bus but nobody answering for the portal.
    auto scheme = ColorScheme::start({});
    // Leaves time for the failed lookup to play out, so dark() is checked after it and not just on
    // the initial state.
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(scheme->dark());
    const auto t0 = std::chrono::steady_clock::now();
    scheme.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);
  }
  // No bus at all: nothing is started.
  const std::string keep = std::getenv("DBUS_SESSION_BUS_ADDRESS") ? std::getenv("DBUS_SESSION_BUS_ADDRESS") : "";
  // Both values are copied into strings because setenv and unsetenv may invalidate what getenv
  // returned. The runtime directory has to be moved as well: with no address set, GDBus looks for
  // a socket named bus inside it.
  const std::string run = std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "";
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  ::setenv("XDG_RUNTIME_DIR", "/nonexistent/qm-run", 1);
  auto none = ColorScheme::start({});
  EXPECT_TRUE(none->dark());
  none.reset();
  if (!keep.empty()) ::setenv("DBUS_SESSION_BUS_ADDRESS", keep.c_str(), 1);
  if (!run.empty()) ::setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
  else ::unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
