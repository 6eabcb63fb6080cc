#include "platform/linux/gtk_clipboard.hpp"

#include <gtk/gtk.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>

namespace morvane {

namespace {

// The image the clipboard owns until another program takes the selection; handed out in any of the
// image formats GTK can write (PNG, BMP, ...), converted when asked for.
void provide(GtkClipboard*, GtkSelectionData* data, guint, gpointer owner) {
  gtk_selection_data_set_pixbuf(data, GDK_PIXBUF(owner));
}
void release(GtkClipboard*, gpointer owner) { g_object_unref(owner); }

void free_pixels(guchar* pixels, gpointer) { g_free(pixels); }

// Runs on the main thread; answers the cause of a refusal, empty on success.
std::string offer(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba) {
  if (width == 0 || height == 0 || width > G_MAXINT / 4 || height > G_MAXINT)
    return "image size " + std::to_string(width) + "x" + std::to_string(height) + " is not supported";
  if (rgba.size() != static_cast<std::size_t>(width) * height * 4) return "pixel buffer does not match the size";
  auto* copy = static_cast<guchar*>(g_try_malloc(rgba.size()));
  if (!copy) return "out of memory";
  std::memcpy(copy, rgba.data(), rgba.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(copy, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(width),
                                               static_cast<int>(height), static_cast<int>(width * 4), free_pixels,
                                               nullptr);
  if (!pixbuf) {
    g_free(copy);
    return "cannot wrap the pixels";
  }
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  if (!clipboard) {
    g_object_unref(pixbuf);
    return "no clipboard on this display";
  }
  GtkTargetList* list = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_image_targets(list, 0, TRUE);
  gint count = 0;
  GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
  gtk_target_list_unref(list);
  const gboolean owned = gtk_clipboard_set_with_data(clipboard, targets, static_cast<guint>(count), provide, release,
                                                     pixbuf);
  gtk_target_table_free(targets, count);
  if (!owned) {
    g_object_unref(pixbuf);
    return "the display refused the clipboard selection";
  }
  // Keep the image available after the process ends, where a clipboard manager runs: as PNG alone, which
  // every program that pastes images reads. Stored in every format GTK writes, a large capture was encoded
  // five times over at quit, past the ten seconds GTK waits for the manager on a busy machine, and lost.
  static const GtkTargetEntry kStored[] = {{const_cast<gchar*>("image/png"), 0, 0}};
  gtk_clipboard_set_can_store(clipboard, kStored, G_N_ELEMENTS(kStored));
  return "";
}

// Runs `offer` on the thread that owns the default main context and waits for it (inline when called
// there); throws its cause when it names one.
template <typename Offer>
void on_main_thread(Offer offer) {
  GMainContext* context = g_main_context_default();
  std::string cause;
  if (g_main_context_is_owner(context)) {
    cause = offer();
  } else {
    struct Call {
      Offer& offer;
      std::string cause;
      bool done = false;
      std::mutex mutex;
      std::condition_variable cv;
    } call{offer, {}, false, {}, {}};
    g_main_context_invoke(
        context,
        [](gpointer p) -> gboolean {
          auto* c = static_cast<Call*>(p);
          std::string result = c->offer();
          std::lock_guard<std::mutex> l(c->mutex);
          c->cause = std::move(result);
          c->done = true;
          c->cv.notify_all();
          return G_SOURCE_REMOVE;
        },
        &call);
    std::unique_lock<std::mutex> l(call.mutex);
    call.cv.wait(l, [&] { return call.done; });
    cause = std::move(call.cause);
  }
  if (!cause.empty()) throw std::runtime_error(cause);
}

std::string offer_text(std::string_view text) {
  if (text.size() > static_cast<std::size_t>(G_MAXINT)) return "text is too long";
  const char* bytes = text.empty() ? "" : text.data();
  if (!g_utf8_validate(bytes, static_cast<gssize>(text.size()), nullptr)) return "text is not valid UTF-8";
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  if (!clipboard) return "no clipboard on this display";
  gtk_clipboard_set_text(clipboard, bytes, static_cast<gint>(text.size()));
  gtk_clipboard_set_can_store(clipboard, nullptr, 0);
  return "";
}

// What gtk_main would do on its way out, which the process's _exit skips: the stored targets go to the
// clipboard manager (GTK waits for its answer, at most ten seconds, running the loop meanwhile).
std::string store_for_manager() {
  if (GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD)) gtk_clipboard_store(clipboard);
  return "";
}

}  // namespace

void GtkImageClipboard::write_image(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba) {
  on_main_thread([&] { return offer(width, height, rgba); });
}

void GtkImageClipboard::write_text(std::string_view text) {
  on_main_thread([&] { return offer_text(text); });
}

void GtkImageClipboard::keep_after_exit() {
  try {
    on_main_thread(store_for_manager);
  } catch (const std::exception&) {
    // store_for_manager names no cause; nothing else can fail here.
  }
}

}  // namespace morvane
