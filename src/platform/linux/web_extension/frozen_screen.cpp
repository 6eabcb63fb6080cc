// The web process side of the frozen-screen hand-over (docs/bridge.md): the application sends an overlay's
// page the frozen screen as a sealed memfd in one user message; this extension maps it and gives the page
// one function, window.__morvaneTakeFrozenScreen(monitorId, into), that answers the bytes as an ArrayBuffer once
// (one copy in memory, no scheme chunks), or null; and window.__morvaneFrozenScreenDrawn(), by which the
// page tells the application that its picture now shows the frozen screen (the window keeps the page's
// picture off the screen until then). Only our own pages (morvane://localhost/) get the functions and have
// their messages taken. With MORVANE_TRACE set (the web process has the application's environment) the
// pages also get window.__morvaneTrace(step), which writes the application's trace line for a step of the
// page on the same clock (src/base/log.hpp, built into this extension too).
#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <jsc/jsc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "base/log.hpp"

namespace {

constexpr const char* kMessage = "morvane-frozen-screen";
constexpr const char* kFunction = "__morvaneTakeFrozenScreen";
constexpr const char* kDrawnFunction = "__morvaneFrozenScreenDrawn";
constexpr const char* kDrawnMessage = "morvane-frozen-screen-drawn";
constexpr const char* kTraceFunction = "__morvaneTrace";
constexpr const char* kOrigin = "morvane://localhost/";

// The screen a page has been sent and not yet taken.
struct Held {
  void* data = nullptr;
  std::size_t size = 0;
  std::uint32_t monitor_id = 0;
};

bool our_page(WebKitWebPage* page) {
  const char* uri = webkit_web_page_get_uri(page);
  return uri && std::strncmp(uri, kOrigin, std::strlen(kOrigin)) == 0;
}

void release(Held* held) {
  if (held->data) munmap(held->data, held->size);
  held->data = nullptr;
  held->size = 0;
}

Held* held_of(WebKitWebPage* page) { return static_cast<Held*>(g_object_get_data(G_OBJECT(page), kMessage)); }

// Parameters: (monitor id, width, height); the memfd holds exactly width x height x 4 bytes and is sealed
// against changes of size, so the mapping cannot be cut short under the page.
gboolean on_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (std::strcmp(webkit_user_message_get_name(message), kMessage) != 0) return FALSE;
  if (!our_page(page)) return TRUE;
  GVariant* params = webkit_user_message_get_parameters(message);
  GUnixFDList* fds = webkit_user_message_get_fd_list(message);
  if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE("(uuu)")) || !fds || g_unix_fd_list_get_length(fds) != 1)
    return TRUE;
  guint32 monitor_id = 0, width = 0, height = 0;
  g_variant_get(params, "(uuu)", &monitor_id, &width, &height);
  const int fd = g_unix_fd_list_get(fds, 0, nullptr);
  if (fd < 0) return TRUE;
  const std::size_t expected = static_cast<std::size_t>(width) * height * 4;
  struct stat st {};
  const int seals = fcntl(fd, F_GET_SEALS);
  void* data = MAP_FAILED;
  if (expected > 0 && fstat(fd, &st) == 0 && static_cast<std::size_t>(st.st_size) == expected && seals >= 0 &&
      (seals & F_SEAL_SHRINK))
    data = mmap(nullptr, expected, PROT_READ, MAP_SHARED, fd, 0);
  close(fd);
  Held* held = held_of(page);
  release(held);
  if (data == MAP_FAILED) return TRUE;
  held->data = data;
  held->size = expected;
  held->monitor_id = monitor_id;
  return TRUE;
}

// The bytes are copied once into a buffer of the page's own: an ArrayBuffer over memory that JavaScriptCore
// did not allocate (jsc_value_new_array_buffer) needs the primitive gigacage off, which the web process
// forbids: it aborts. `into`, a typed array of exactly the screen's size (the page's buffer of an earlier
// session), takes the copy instead of a new buffer: memory touched for the first time costs a page fault
// per 4 KiB, more than the copy.
JSCValue* take(guint monitor_id, JSCValue* into, gpointer user_data) {
  auto* page = static_cast<WebKitWebPage*>(user_data);
  JSCContext* context = jsc_context_get_current();
  Held* held = held_of(page);
  if (!held || !held->data || held->monitor_id != monitor_id) return jsc_value_new_null(context);
  JSCValue* array = nullptr;
  if (into && jsc_value_is_typed_array(into) && jsc_value_typed_array_get_type(into) == JSC_TYPED_ARRAY_UINT8 &&
      jsc_value_typed_array_get_size(into) == held->size)
    array = JSC_VALUE(g_object_ref(into));
  else
    array = jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, held->size);
  gsize length = 0;
  void* bytes = array ? jsc_value_typed_array_get_data(array, &length) : nullptr;
  if (!bytes || length != held->size) {
    if (array) g_object_unref(array);
    release(held);
    return jsc_value_new_null(context);
  }
  std::memcpy(bytes, held->data, held->size);
  release(held);
  JSCValue* buffer = jsc_value_typed_array_get_buffer(array);
  g_object_unref(array);
  return buffer;
}

void drawn(gpointer user_data) {
  webkit_web_page_send_message_to_view(static_cast<WebKitWebPage*>(user_data), webkit_user_message_new(kDrawnMessage, nullptr),
                                       nullptr, nullptr, nullptr);
}

// "[trace] <CLOCK_MONOTONIC ms> page: <step>", as the application's own trace lines.
void trace(const char* step, gpointer) { morvane::trace_step(std::string("page: ") + (step ? step : "")); }

// Every new document of one of our pages gets the functions in its main frame.
void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  if (!webkit_frame_is_main_frame(frame) || !our_page(page)) return;
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* window = jsc_context_get_global_object(context);
  JSCValue* function = jsc_value_new_function(context, kFunction, G_CALLBACK(take), page, nullptr, JSC_TYPE_VALUE, 2,
                                              G_TYPE_UINT, JSC_TYPE_VALUE);
  jsc_value_object_define_property_data(window, kFunction, JSC_VALUE_PROPERTY_CONFIGURABLE, function);
  g_object_unref(function);
  function = jsc_value_new_function(context, kDrawnFunction, G_CALLBACK(drawn), page, nullptr, G_TYPE_NONE, 0);
  jsc_value_object_define_property_data(window, kDrawnFunction, JSC_VALUE_PROPERTY_CONFIGURABLE, function);
  g_object_unref(function);
  if (morvane::trace_enabled()) {
    function = jsc_value_new_function(context, kTraceFunction, G_CALLBACK(trace), nullptr, nullptr, G_TYPE_NONE, 1,
                                      G_TYPE_STRING);
    jsc_value_object_define_property_data(window, kTraceFunction, JSC_VALUE_PROPERTY_CONFIGURABLE, function);
    g_object_unref(function);
  }
  g_object_unref(window);
  g_object_unref(context);
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_object_set_data_full(G_OBJECT(page), kMessage, new Held, [](gpointer data) {
    auto* held = static_cast<Held*>(data);
    release(held);
    delete held;
  });
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_message), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                   nullptr);
}
