// The web process side of the frozen-screen hand-over (docs/bridge.md): the application sends an overlay's
// page the frozen screen as a sealed memfd in one user message; this extension maps it and gives the page
// one function, window.__morvaneReadFrozenScreen(monitorId, screenWidth, screenHeight, x, y, width, height),
// that answers a block of it as an ArrayBuffer (the page reads the few pixels it shows, the magnifier's and
// the one under the pointer, and never copies the whole screen), or null; and
// window.__morvaneFrozenScreenDrawn(), by which the
// page tells the application that its picture now shows the frozen screen (the window keeps the page's
// picture off the screen until then); and window.__morvaneStandbyDrawn(), by which a page made ahead says
// it has drawn its first frame while it waits (its window, mapped off the screen for that, goes). Only our
// own pages (morvane://localhost/) get the functions and have their messages taken. With MORVANE_TRACE set (the web process has the application's environment) the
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
constexpr const char* kFunction = "__morvaneReadFrozenScreen";
constexpr const char* kDrawnFunction = "__morvaneFrozenScreenDrawn";
constexpr const char* kDrawnMessage = "morvane-frozen-screen-drawn";
constexpr const char* kStandbyFunction = "__morvaneStandbyDrawn";
constexpr const char* kStandbyMessage = "morvane-standby-drawn";
constexpr const char* kTraceFunction = "__morvaneTrace";
constexpr const char* kOrigin = "morvane://localhost/";

// The last screen a page has been sent, mapped until the next one (or the page) replaces it. The application
// writes each session's screen of that size into the same memfd, so the mapping always shows the newest.
struct Held {
  void* data = nullptr;
  std::size_t size = 0;
  std::uint32_t monitor_id = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The largest block one read answers: the magnifier asks 15 x 15, the colour under the pointer one pixel.
constexpr std::uint64_t kMaxBlockPixels = 256 * 256;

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
  held->width = width;
  held->height = height;
  return TRUE;
}

// A block of the held screen, copied into a new buffer of the page's: an ArrayBuffer over memory that
// JavaScriptCore did not allocate (jsc_value_new_array_buffer) needs the primitive gigacage off, which the
// web process forbids: it aborts. Null unless this monitor's screen of exactly this size is held and the
// block lies inside it (the page clips it first).
JSCValue* read_block(guint monitor_id, guint screen_width, guint screen_height, guint x, guint y, guint width,
                     guint height, gpointer user_data) {
  auto* page = static_cast<WebKitWebPage*>(user_data);
  JSCContext* context = jsc_context_get_current();
  const Held* held = held_of(page);
  const std::uint64_t right = std::uint64_t{x} + width, bottom = std::uint64_t{y} + height;
  if (!held || !held->data || held->monitor_id != monitor_id || held->width != screen_width ||
      held->height != screen_height || width == 0 || height == 0 || right > held->width || bottom > held->height ||
      std::uint64_t{width} * height > kMaxBlockPixels)
    return jsc_value_new_null(context);
  const std::size_t row_bytes = std::size_t{width} * 4;
  JSCValue* array = jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, row_bytes * height);
  gsize length = 0;
  auto* out = array ? static_cast<std::uint8_t*>(jsc_value_typed_array_get_data(array, &length)) : nullptr;
  if (!out || length != row_bytes * height) {
    if (array) g_object_unref(array);
    return jsc_value_new_null(context);
  }
  const auto* screen = static_cast<const std::uint8_t*>(held->data);
  for (guint row = 0; row < height; ++row)
    std::memcpy(out + row * row_bytes, screen + ((std::size_t{y} + row) * held->width + x) * 4, row_bytes);
  JSCValue* buffer = jsc_value_typed_array_get_buffer(array);
  g_object_unref(array);
  return buffer;
}

void tell_view(WebKitWebPage* page, const char* message) {
  webkit_web_page_send_message_to_view(page, webkit_user_message_new(message, nullptr), nullptr, nullptr, nullptr);
}

void drawn(gpointer user_data) { tell_view(static_cast<WebKitWebPage*>(user_data), kDrawnMessage); }

void standby_drawn(gpointer user_data) { tell_view(static_cast<WebKitWebPage*>(user_data), kStandbyMessage); }

// "[trace] <CLOCK_MONOTONIC ms> page: <step>", as the application's own trace lines.
void trace(const char* step, gpointer) { morvane::trace_step(std::string("page: ") + (step ? step : "")); }

// Every new document of one of our pages gets the functions in its main frame.
void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  if (!webkit_frame_is_main_frame(frame) || !our_page(page)) return;
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* window = jsc_context_get_global_object(context);
  JSCValue* function = jsc_value_new_function(context, kFunction, G_CALLBACK(read_block), page, nullptr, JSC_TYPE_VALUE,
                                              7, G_TYPE_UINT, G_TYPE_UINT, G_TYPE_UINT, G_TYPE_UINT, G_TYPE_UINT,
                                              G_TYPE_UINT, G_TYPE_UINT);
  jsc_value_object_define_property_data(window, kFunction, JSC_VALUE_PROPERTY_CONFIGURABLE, function);
  g_object_unref(function);
  function = jsc_value_new_function(context, kDrawnFunction, G_CALLBACK(drawn), page, nullptr, G_TYPE_NONE, 0);
  jsc_value_object_define_property_data(window, kDrawnFunction, JSC_VALUE_PROPERTY_CONFIGURABLE, function);
  g_object_unref(function);
  function = jsc_value_new_function(context, kStandbyFunction, G_CALLBACK(standby_drawn), page, nullptr, G_TYPE_NONE, 0);
  jsc_value_object_define_property_data(window, kStandbyFunction, JSC_VALUE_PROPERTY_CONFIGURABLE, function);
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
