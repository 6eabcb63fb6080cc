// The plain frames of show_frame: an X window of the display's own, with no toolkit widget or page, its
// background the frame's colour and its bounding shape the ring. The server draws it alone, from the map
// on and at every expose, so it costs the client nothing after the map, looks the same with or without a
// compositor, and covers nothing inside the ring; an empty input shape passes the pointer through.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <string>

#include "platform/linux/shell_impl.hpp"

namespace morvane {

namespace {

// The visual's pixel for a colour: each channel scaled into its mask (a true-colour visual of any depth).
unsigned long pixel_of(const Visual* visual, std::uint32_t rgb) {
  auto channel = [](unsigned long mask, unsigned value) -> unsigned long {
    if (mask == 0) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    const unsigned long max = mask >> shift;
    return ((value * max + 127) / 255) << shift;
  };
  return channel(visual->red_mask, (rgb >> 16) & 0xff) | channel(visual->green_mask, (rgb >> 8) & 0xff) |
         channel(visual->blue_mask, rgb & 0xff);
}

Display* x_display() {
  GdkDisplay* display = gdk_display_get_default();
  return display && GDK_IS_X11_DISPLAY(display) ? GDK_DISPLAY_XDISPLAY(display) : nullptr;
}

void destroy_frame(Display* d, GtkShell::Impl& shell, std::string_view label) {
  auto it = shell.frames.find(label);
  if (it == shell.frames.end()) return;
  GdkDisplay* display = gdk_display_get_default();
  gdk_x11_display_error_trap_push(display);
  XDestroyWindow(d, it->second);
  XFlush(d);
  gdk_x11_display_error_trap_pop_ignored(display);
  shell.frames.erase(it);
}

}  // namespace

bool GtkShell::show_frame(std::string_view label, std::string_view title, PhysicalPoint position, PhysicalSize size,
                          std::uint32_t thickness_px, std::uint32_t rgb) {
  return impl_->on_main([&] {
    Display* d = x_display();
    int shape_event = 0, shape_error = 0;
    if (!d || size.width == 0 || size.height == 0 || thickness_px == 0 ||
        !XShapeQueryExtension(d, &shape_event, &shape_error))
      return false;
    destroy_frame(d, *impl_, label);
    const int screen = DefaultScreen(d);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;  // exactly where it is placed, never decorated or focused
    attributes.background_pixel = pixel_of(DefaultVisual(d, screen), rgb);
    attributes.border_pixel = 0;
    GdkDisplay* display = gdk_display_get_default();
    gdk_x11_display_error_trap_push(display);
    const Window w = XCreateWindow(d, RootWindow(d, screen), position.x, position.y, size.width, size.height, 0,
                                   CopyFromParent, InputOutput, CopyFromParent,
                                   CWOverrideRedirect | CWBackPixel | CWBorderPixel, &attributes);
    const auto t = static_cast<unsigned short>(std::min<std::uint32_t>(thickness_px, 0x7fff));
    const auto width = static_cast<unsigned short>(std::min<std::uint32_t>(size.width, 0xffff));
    const auto height = static_cast<unsigned short>(std::min<std::uint32_t>(size.height, 0xffff));
    if (width > 2 * t && height > 2 * t) {
      XRectangle ring[4] = {{0, 0, width, t},
                            {0, static_cast<short>(height - t), width, t},
                            {0, static_cast<short>(t), t, static_cast<unsigned short>(height - 2 * t)},
                            {static_cast<short>(width - t), static_cast<short>(t), t,
                             static_cast<unsigned short>(height - 2 * t)}};
      XShapeCombineRectangles(d, w, ShapeBounding, 0, 0, ring, 4, ShapeSet, Unsorted);
    }
    XShapeCombineRectangles(d, w, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
    const std::string name(title);
    XStoreName(d, w, name.c_str());
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), XInternAtom(d, "UTF8_STRING", False), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(name.data()), static_cast<int>(name.size()));
    XMapRaised(d, w);
    XFlush(d);
    if (gdk_x11_display_error_trap_pop(display) != 0) {
      gdk_x11_display_error_trap_push(display);
      XDestroyWindow(d, w);
      XFlush(d);
      gdk_x11_display_error_trap_pop_ignored(display);
      return false;
    }
    impl_->frames[std::string(label)] = w;
    return true;
  });
}

bool GtkShell::close_frame(std::string_view label) {
  return impl_->on_main([&] {
    Display* d = x_display();
    if (!d || !impl_->frames.contains(label)) return false;
    destroy_frame(d, *impl_, label);
    return true;
  });
}

bool GtkShell::has_frame(std::string_view label) {
  return impl_->on_main([&] { return impl_->frames.contains(label); });
}

}  // namespace morvane
