/*
 * Starts a private dbus-daemon for the test process, points DBUS_SESSION_BUS_ADDRESS at it, and
 * lets tests put services on that bus, each running its own GLib main loop on its own thread.
 * TestBusService connects, registers one object from introspection XML, claims a bus name and
 * hands method and property calls to std::function handlers. Its call sends a call from that
 * thread while the test thread keeps iterating its own default context through iterate_until.
 * TestWatcher wraps one such service to act as StatusNotifierWatcher and host, recording
 * registrations and optionally fetching each item's menu layout. The bus must exist before any
 * service is built, since each service connects to its address.
 */
#pragma once
// A private D-Bus session bus for one test binary, small services on it, and a StatusNotifierWatcher that
// also plays the panel.
#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "x_server.hpp"  // spawn, stop

namespace morvane::test {

class PrivateSessionBus {
 public:
  PrivateSessionBus() {
    // fds[0] is the read end kept here; fds[1] is the write end, whose number the daemon is told
    // to print its address to as one line ending in a newline.
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    pid_ = spawn({"dbus-daemon", "--session", "--nofork", "--print-address=" + std::to_string(fds[1])}, "", fds[1]);
    // Closing the parent's copy of the write end leaves the child as the only writer, so the read
    // loop sees end of file instead of hanging if the daemon exits without printing.
    close(fds[1]);
    // Bytes are read one at a time until the newline or end of file; the newline is not stored, so
    // address holds only the printed address.
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') address.push_back(c);
    close(fds[0]);
    // An empty address means the pipe closed before anything was printed, which counts as a failed
    // start.
    if (address.empty()) throw std::runtime_error("dbus-daemon did not start");
    // Overwrites any earlier value, so later session-bus lookups through GIO in this process reach
    // the private daemon.
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  }
  ~PrivateSessionBus() { stop(pid_); }
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

  std::string address;

 private:
  pid_t pid_ = -1;
};

// Iterates the calling thread's default main context (where the item under test is served) until pred.
inline bool iterate_until(const std::function<bool()>& pred, int timeout_ms = 5000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  // pred is checked before each round, so a predicate that is already true returns at once without
  // touching the context; false comes back only after the deadline has passed with pred still
  // false.
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // Non-blocking iterations repeat until no source is ready, so everything pending (replies,
    // incoming calls) is dispatched before the 2 ms sleep.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// A service of the session bus on a thread and connection of its own, as it would be in its own process:
// it owns one bus name and serves one object through the handlers it is given.
class TestBusService {
 public:
  using MethodHandler = std::function<void(const std::string& method, GVariant* params, GDBusMethodInvocation*)>;
  using PropertyHandler = std::function<GVariant*(const std::string& property)>;

  // The constructor blocks until run reports. An empty string means the connection, object and bus
  // name are all in place; any other string is the failure text, thrown after the thread is
  // joined. Because of this wait, the promise can live on the constructor's stack and be captured
  // by reference.
  TestBusService(std::string address, std::string bus_name, std::string object_path, std::string xml,
                 MethodHandler on_method, PropertyHandler on_property = nullptr)
      : address_(std::move(address)), bus_name_(std::move(bus_name)), object_path_(std::move(object_path)),
        xml_(std::move(xml)), on_method_(std::move(on_method)), on_property_(std::move(on_property)) {
    std::promise<std::string> started;
    auto ready = started.get_future();
    thread_ = std::thread([this, &started] { run(started); });
    const std::string error = ready.get();
    if (!error.empty()) {
      thread_.join();
      throw std::runtime_error(error);
    }
  }
  // Queues a quit on the service's context from the calling thread; the loop stops on its own
  // thread, run frees everything there, and join waits for it. This runs only after a successful
  // constructor, so context_ and loop_ are set.
  ~TestBusService() {
    g_main_context_invoke(context_, [](gpointer loop) -> gboolean {
      g_main_loop_quit(static_cast<GMainLoop*>(loop));
      return G_SOURCE_REMOVE;
    }, loop_);
    thread_.join();
  }
  TestBusService(const TestBusService&) = delete;
  TestBusService& operator=(const TestBusService&) = delete;

  // Calls a method on the service's connection while the calling thread keeps serving its main context.
  // Answers the reply, or throws with the error.
  GVariant* call(const std::string& dest, const std::string& path, const std::string& iface,
                 const std::string& method, GVariant* args, int timeout_ms = 5000) {
    struct Job {
      TestBusService* self;
      std::string dest, path, iface, method;
      // Sunk and referenced so that a floating variant built by the caller belongs to the job; the
      // service thread drops that reference after the call. Null means the call has no arguments.
      GVariant* args;
      int timeout_ms;
      std::promise<std::pair<GVariant*, std::string>> done;
    } job{this, dest, path, iface, method, args ? g_variant_ref_sink(args) : nullptr, timeout_ms, {}};
    auto result = job.done.get_future();
    // The synchronous call runs on the service's own thread and connection, blocking that thread
    // until the reply arrives or timeout_ms passes; the reply, or null with the error text, comes
    // back through the promise.
    g_main_context_invoke(context_, [](gpointer p) -> gboolean {
      auto* j = static_cast<Job*>(p);
      GError* error = nullptr;
      GVariant* reply = g_dbus_connection_call_sync(j->self->conn_, j->dest.c_str(), j->path.c_str(),
                                                    j->iface.c_str(), j->method.c_str(), j->args, nullptr,
                                                    G_DBUS_CALL_FLAGS_NONE, j->timeout_ms, nullptr, &error);
      std::string text = error ? error->message : "";
      if (error) g_error_free(error);
      if (j->args) g_variant_unref(j->args);
      j->done.set_value({reply, text});
      return G_SOURCE_REMOVE;
    }, &job);
    // Meanwhile this thread keeps dispatching its default context, so an object served here can
    // answer; the wait allows one second beyond the D-Bus timeout, for example 6000 ms for the
    // default 5000.
    if (!iterate_until([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                       timeout_ms + 1000))
      throw std::runtime_error("call " + method + " did not finish");
    auto [reply, error] = result.get();
    if (!reply) throw std::runtime_error(method + ": " + error);
    // The caller owns the returned reply and must unref it.
    return reply;
  }

 private:
  void run(std::promise<std::string>& started) {
    context_ = g_main_context_new();
    // Made thread-default before connecting, so the connection's dispatch, the object's handlers
    // and async replies all run on this thread's loop rather than the test thread's.
    g_main_context_push_thread_default(context_);
    loop_ = g_main_loop_new(context_, FALSE);
    GError* error = nullptr;
    // error is set only if this connection fails, and its message then becomes the failure text.
    conn_ = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    std::string failure;
    GDBusNodeInfo* node = nullptr;
    guint object = 0;
    if (!conn_) {
      failure = bus_name_ + " connection: " + error->message;
    } else {
      node = g_dbus_node_info_new_for_xml(xml_.c_str(), nullptr);
      static const GDBusInterfaceVTable vtable = {&TestBusService::on_method, &TestBusService::on_property, nullptr, {}};
      // Only the first interface in the XML is registered, with this as user data so the static
      // trampolines can reach the handlers.
      object = g_dbus_connection_register_object(conn_, object_path_.c_str(), node->interfaces[0], &vtable, this,
                                                 nullptr, nullptr);
      // No error out-parameter is passed, so a failed or timed-out request leaves result at 0.
      GVariant* owned = g_dbus_connection_call_sync(
          conn_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
          g_variant_new("(su)", bus_name_.c_str(), 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000,
          nullptr, nullptr);
      guint32 result = 0;
      if (owned) {
        g_variant_get(owned, "(u)", &result);
        g_variant_unref(owned);
      }
      // Any answer other than 1, including no reply at all, counts as not owning the name.
      if (result != 1) failure = bus_name_ + " not owned";
    }
    if (error) g_error_free(error);
    // The constructor is released before the loop starts; on failure the loop never runs and the
    // thread goes straight to cleanup, skipping whatever was never created.
    started.set_value(failure);
    if (failure.empty()) g_main_loop_run(loop_);
    if (object) g_dbus_connection_unregister_object(conn_, object);
    if (node) g_dbus_node_info_unref(node);
    if (conn_) {
      g_dbus_connection_close_sync(conn_, nullptr, nullptr);
      g_object_unref(conn_);
    }
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }

  static void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                        GVariant* params, GDBusMethodInvocation* invocation, gpointer self) {
    // The method handler must complete the invocation itself, because nothing here replies for it.
    static_cast<TestBusService*>(self)->on_method_(method, params, invocation);
  }

  static GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                               GError**, gpointer self) {
    auto* s = static_cast<TestBusService*>(self);
    // With no property handler, every property read answers null.
    return s->on_property_ ? s->on_property_(name) : nullptr;
  }

  std::string address_, bus_name_, object_path_, xml_;
  MethodHandler on_method_;
  PropertyHandler on_property_;
  std::thread thread_;
  // context_, loop_ and conn_ are written on the service thread before started is set; the
  // constructor's wait on the future makes them visible to call and to the destructor.
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* conn_ = nullptr;
};

// A StatusNotifierWatcher that also plays the panel (the host): it records the items that register and
// calls into them. Given a menu path, it asks each item for the menu there the moment the item registers,
// before it answers the registration, as a panel in a hurry may.
class TestWatcher {
 public:
  // Both handlers run on the service's thread, while the test thread reads what they record, so
  // both sides take mutex_.
  explicit TestWatcher(std::string address, std::string menu_path = "")
      : menu_path_(std::move(menu_path)),
        service_(std::move(address), "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", kXml,
                 [this](const std::string& method, GVariant* params, GDBusMethodInvocation* invocation) {
                   if (method == "RegisterStatusNotifierItem") {
                     const gchar* service = nullptr;
                     // &s borrows the name from params, valid only inside this handler; push_back
                     // then copies it.
                     g_variant_get(params, "(&s)", &service);
                     // The asynchronous GetLayout request leaves on this connection before the
                     // reply below, so the item gets the menu request before its registration is
                     // answered.
                     if (!menu_path_.empty()) ask_for_menu(g_dbus_method_invocation_get_connection(invocation), service);
                     std::lock_guard<std::mutex> l(mutex_);
                     registered_.push_back(service);
                   }
                   // Every method, RegisterStatusNotifierHost included, gets an empty reply; only
                   // item registrations are recorded.
                   g_dbus_method_invocation_return_value(invocation, nullptr);
                 },
                 [this](const std::string& property) -> GVariant* {
                   // The host flag is always true and the version always 0; any other property
                   // name gets the registered items in order.
                   if (property == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
                   if (property == "ProtocolVersion") return g_variant_new_int32(0);
                   std::lock_guard<std::mutex> l(mutex_);
                   GVariantBuilder b;
                   g_variant_builder_init(&b, G_VARIANT_TYPE("as"));
                   for (const auto& s : registered_) g_variant_builder_add(&b, "s", s.c_str());
                   return g_variant_builder_end(&b);
                 }) {}

  std::vector<std::string> registered() {
    std::lock_guard<std::mutex> l(mutex_);
    return registered_;
  }

  // What each registering item's menu answered when asked at once: "<n> entries" (its top level) or the error.
  std::vector<std::string> menu_answers() {
    std::lock_guard<std::mutex> l(mutex_);
    return menu_answers_;
  }

  GVariant* call(const std::string& dest, const std::string& path, const std::string& iface,
                 const std::string& method, GVariant* args, int timeout_ms = 5000) {
    return service_.call(dest, path, iface, method, args, timeout_ms);
  }

 private:
  static constexpr const char* kXml = R"(<node>
    <interface name='org.kde.StatusNotifierWatcher'>
      <method name='RegisterStatusNotifierItem'><arg name='service' type='s' direction='in'/></method>
      <method name='RegisterStatusNotifierHost'><arg name='service' type='s' direction='in'/></method>
      <property name='RegisteredStatusNotifierItems' type='as' access='read'/>
      <property name='IsStatusNotifierHostRegistered' type='b' access='read'/>
      <property name='ProtocolVersion' type='i' access='read'/>
    </interface></node>)";

  // On the service's thread, from the registration's handler: the reply comes back to that thread's loop.
  void ask_for_menu(GDBusConnection* conn, const char* item) {
    g_dbus_connection_call(
        conn, item, menu_path_.c_str(), "com.canonical.dbusmenu", "GetLayout",
        g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), G_VARIANT_TYPE("(u(ia{sv}av))"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer self) {
          // Runs on the service's thread after the item answers or the 5000 ms timeout passes; a
          // reply that does not match the expected type arrives as an error.
          auto* watcher = static_cast<TestWatcher*>(self);
          GError* error = nullptr;
          GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
          std::string answer;
          if (reply) {
            // Child 1 of the reply is the layout struct and its child 2 is the array of top-level
            // children, so three children give "3 entries".
            GVariant* root = g_variant_get_child_value(reply, 1);
            GVariant* children = g_variant_get_child_value(root, 2);
            answer = std::to_string(g_variant_n_children(children)) + " entries";
            g_variant_unref(children);
            g_variant_unref(root);
            g_variant_unref(reply);
          } else {
            answer = std::string("error: ") + error->message;
            g_error_free(error);
          }
          std::lock_guard<std::mutex> l(watcher->mutex_);
          watcher->menu_answers_.push_back(answer);
        },
        this);
  }

  std::string menu_path_;
  std::mutex mutex_;  // before the service, whose handlers use it from the service's thread
  std::vector<std::string> registered_;
  std::vector<std::string> menu_answers_;
  // Declared last, so it is built after and destroyed before the strings, mutex and vectors its
  // handlers touch: its destructor joins the thread before they go.
  TestBusService service_;
};

}  // namespace morvane::test
