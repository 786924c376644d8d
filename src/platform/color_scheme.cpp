/*
 * Keeps one atomic flag, dark or not, in step with the desktop's setting. start creates the object
 * and a reader thread, which subscribes to change signals, asks once for the present value, then
 * runs its own GLib context until told to stop. The first answer and later signals both pass
 * through unwrap and set. The destructor joins the thread, so the plain pointer the thread holds
 * stays valid while it runs.
 */
#include "platform/color_scheme.hpp"

#include <gio/gio.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace platform::desktop {

namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettings = "org.freedesktop.portal.Settings";
constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";

// The portal wraps the value in one or two variants ("Read" adds one).
std::optional<std::uint32_t> unwrap(GVariant* v) {
  // Takes its own reference so that the loop can release cur at each level without touching the
  // caller's value.
  GVariant* cur = g_variant_ref(v);
  while (g_variant_is_of_type(cur, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(cur);
    g_variant_unref(cur);
    cur = inner;
  }
  std::optional<std::uint32_t> out;
  if (g_variant_is_of_type(cur, G_VARIANT_TYPE_UINT32)) out = g_variant_get_uint32(cur);
  g_variant_unref(cur);
  return out;
}

// Whether a session bus is there to ask, without letting GLib start one.
bool session_bus_known() {
  const char* addr = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (addr && *addr) return true;
  const char* run = std::getenv("XDG_RUNTIME_DIR");
  std::error_code ec;
  // The error_code overload reports a failed lookup as false instead of throwing.
  return run && *run && std::filesystem::exists(std::filesystem::path(run) / "bus", ec);
}

}  // namespace

// A missing or unexpected value counts as dark too, so a failed read can't turn the display light.
bool scheme_is_dark(std::optional<std::uint32_t> value) { return !(value && *value == 2); }

struct ColorScheme::Loop {
  GMainContext* context = g_main_context_new();
  GCancellable* cancel = g_cancellable_new();
  std::atomic<bool> stop{false};
  ~Loop() {
    g_object_unref(cancel);
    g_main_context_unref(context);
  }

  static void set(ColorScheme* self, std::optional<std::uint32_t> value) {
    bool dark = scheme_is_dark(value);
    // The exchange stores the new state and returns the old one, so repeated signals with the same
    // answer stay silent. The flag starts as dark, so a first answer of dark calls nothing either.
    if (self->dark_.exchange(dark) != dark && self->changed_) self->changed_();
  }

  static void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                        GVariant* params, gpointer data) {
    // g_variant_get requires a matching type, so a signal of another shape is dropped beforehand.
    if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(ssv)"))) return;
    const gchar* ns = nullptr;
    const gchar* key = nullptr;
    GVariant* value = nullptr;
    // The two strings are borrowed from params; value is a new reference and is released below.
    g_variant_get(params, "(&s&sv)", &ns, &key, &value);
    if (std::string(ns) == kNamespace && std::string(key) == kKey) set(static_cast<ColorScheme*>(data), unwrap(value));
    g_variant_unref(value);
  }

  void run(ColorScheme* self) {
    // Signal callbacks are delivered to the context that is the thread's default when subscribing,
    // so this has to come before the subscription.
    g_main_context_push_thread_default(context);
    GError* err = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, cancel, &err);
    guint sub = 0;
    if (bus) {
      // Subscribing before the read closes a gap: a change between the two would otherwise be
      // missed.
      sub = g_dbus_connection_signal_subscribe(bus, kPortal, kSettings, "SettingChanged", kPath, nullptr,
                                               G_DBUS_SIGNAL_FLAGS_NONE, &Loop::on_signal, self, nullptr);
      // Waits at most 5000 ms, and the cancellable lets the destructor cut that short. On failure
      // the flag keeps its value.
      GVariant* reply = g_dbus_connection_call_sync(bus, kPortal, kPath, kSettings, "Read",
                                                    g_variant_new("(ss)", kNamespace, kKey), G_VARIANT_TYPE("(v)"),
                                                    G_DBUS_CALL_FLAGS_NONE, 5000, cancel, &err);
      if (reply) {
        GVariant* v = g_variant_get_child_value(reply, 0);
        set(self, unwrap(v));
        g_variant_unref(v);
        g_variant_unref(reply);
      }
    }
    if (err) g_error_free(err);
    while (bus && !stop.load()) g_main_context_iteration(context, TRUE);
    if (bus) {
      g_dbus_connection_signal_unsubscribe(bus, sub);
      g_object_unref(bus);
    }
    // Let the unsubscription's own clean-up run on this context.
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_context_pop_thread_default(context);
  }
};

std::unique_ptr<ColorScheme> ColorScheme::start(std::function<void()> changed) {
  std::unique_ptr<ColorScheme> s(new ColorScheme());
  s->changed_ = std::move(changed);
  // Without a bus there is no loop and no thread; the object simply keeps answering dark.
  if (!session_bus_known()) return s;
  s->loop_ = std::make_shared<Loop>();
  // If the thread can't be started, dropping the loop leaves the object in the same state as
  // having no bus.
  try {
    s->thread_ = std::thread([self = s.get(), loop = s->loop_] { loop->run(self); });
  } catch (...) {
    s->loop_.reset();
  }
  return s;
}

ColorScheme::~ColorScheme() {
  if (!loop_) return;
  // The flag is set before the wake-up, so the reader finds it when its blocking iteration
  // returns. Cancelling covers the other case, a reader still inside a synchronous bus call.
  loop_->stop.store(true);
  g_cancellable_cancel(loop_->cancel);
  g_main_context_wakeup(loop_->context);
  if (thread_.joinable()) thread_.join();
}

}  // namespace platform::desktop
