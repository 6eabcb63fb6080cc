// The scrolling-capture test client: a window with a fixed header, a fixed footer and between them a view
// into a tall document in which no two rows are alike; every wheel click moves the view by kStep rows.
//
//   e2e_scroll_document show <state file> [first row]   maps the window; after every repaint the state file
//                                                       holds "offset <first document row shown>"
//   e2e_scroll_document layout                          prints "<width> <height> <header> <footer> <step>"
//   e2e_scroll_document expect <out> <x> <y> <w> <h> <last offset> <stitched rows>
//       writes to <out> the RGBA pixels a scrolling capture of the window rectangle (x, y, w, h) must hold
//       when the view ended at <last offset> and the capture is <stitched rows> high: the rectangle's header
//       rows, the document rows from the first view on, its footer rows. Prints the first view's offset
//       that height implies, and fails when no view of the document gives that height.
//   e2e_scroll_document still <out> <x> <y> <w> <h> <offset>
//       writes the pixels of the rectangle while the view is at <offset>.
//
// The pixels are painted with the 24-bit visual's exact values, so a grab returns them unchanged.
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kWidth = 640;
constexpr std::uint32_t kHeight = 600;
constexpr std::uint32_t kHeader = 60;
constexpr std::uint32_t kFooter = 40;
constexpr std::uint32_t kView = kHeight - kHeader - kFooter;
constexpr std::uint32_t kDocumentRows = 6000;
constexpr std::uint32_t kStep = 30;  // rows per wheel click
constexpr std::uint32_t kMaxOffset = kDocumentRows - kView;

std::uint32_t mix(std::uint32_t v) {
  v ^= v >> 16;
  v *= 0x7feb352d;
  v ^= v >> 15;
  v *= 0x846ca68b;
  v ^= v >> 16;
  return v;
}

// 0x00RRGGBB. Document rows are blocks of 8 pixels of hashed colours, different in every row, so that each
// row's band means differ from every other row's; header and footer use hashes of their own and stay put.
std::uint32_t document_pixel(std::uint32_t x, std::uint32_t row) { return mix(row * 977 + x / 8 + 1) & 0xFFFFFF; }
std::uint32_t window_pixel(std::uint32_t x, std::uint32_t y, std::uint32_t offset) {
  if (y < kHeader) return (mix(0x51ed27u + y * 131 + x / 16) & 0x7F7F7F) | 0x404040;
  if (y >= kHeader + kView) return (mix(0x9e3779u + y * 173 + x / 16) & 0x3F3F3F) | 0x202020;
  return document_pixel(x, offset + (y - kHeader));
}

void put_rgba(std::vector<std::uint8_t>& out, std::uint32_t rgb) {
  out.push_back(static_cast<std::uint8_t>(rgb >> 16));
  out.push_back(static_cast<std::uint8_t>(rgb >> 8));
  out.push_back(static_cast<std::uint8_t>(rgb));
  out.push_back(255);
}

bool write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

struct Rect {
  std::uint32_t x, y, w, h;
};

bool parse(const char* text, std::uint32_t& out) {
  char* end = nullptr;
  const unsigned long v = std::strtoul(text, &end, 10);
  if (!text[0] || *end) return false;
  out = static_cast<std::uint32_t>(v);
  return true;
}

bool parse_rect(char** args, Rect& r) {
  if (!parse(args[0], r.x) || !parse(args[1], r.y) || !parse(args[2], r.w) || !parse(args[3], r.h)) return false;
  if (r.w == 0 || r.h == 0 || r.x + r.w > kWidth || r.y + r.h > kHeight) {
    std::fprintf(stderr, "rectangle %ux%u+%u+%u is not inside the %ux%u window\n", r.w, r.h, r.x, r.y, kWidth,
                 kHeight);
    return false;
  }
  return true;
}

int still(const std::string& out_path, const Rect& r, std::uint32_t offset) {
  std::vector<std::uint8_t> out;
  for (std::uint32_t y = r.y; y < r.y + r.h; ++y)
    for (std::uint32_t x = r.x; x < r.x + r.w; ++x) put_rgba(out, window_pixel(x, y, offset));
  return write_file(out_path, out) ? 0 : 1;
}

int expect(const std::string& out_path, const Rect& r, std::uint32_t last_offset, std::uint32_t rows) {
  // The rectangle's rows split into header rows, rows of the view and footer rows; the view's part grows by
  // one row for every row scrolled past.
  const std::uint32_t view_top = std::max(r.y, kHeader), view_end = std::min(r.y + r.h, kHeader + kView);
  if (view_top >= view_end) {
    std::fprintf(stderr, "the rectangle holds no row of the view\n");
    return 1;
  }
  if (rows < r.h || rows - r.h > last_offset) {
    std::fprintf(stderr, "%u stitched rows: no first view of a %u-row rectangle ending at offset %u gives that\n", rows,
                 r.h, last_offset);
    return 1;
  }
  const std::uint32_t first_offset = last_offset - (rows - r.h);
  std::vector<std::uint8_t> out;
  for (std::uint32_t y = r.y; y < view_top; ++y)
    for (std::uint32_t x = r.x; x < r.x + r.w; ++x) put_rgba(out, window_pixel(x, y, 0));
  const std::uint32_t first_row = first_offset + (view_top - kHeader), end_row = last_offset + (view_end - kHeader);
  for (std::uint32_t row = first_row; row < end_row; ++row)
    for (std::uint32_t x = r.x; x < r.x + r.w; ++x) put_rgba(out, document_pixel(x, row));
  for (std::uint32_t y = view_end; y < r.y + r.h; ++y)
    for (std::uint32_t x = r.x; x < r.x + r.w; ++x) put_rgba(out, window_pixel(x, y, 0));
  std::printf("%u\n", first_offset);
  return write_file(out_path, out) ? 0 : 1;
}

// --- the window

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t a = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(r);
  return a;
}

// Paints window rows [y0, y1) into the background pixmap, in requests well under the core protocol's limit.
void paint_rows(xcb_connection_t* c, xcb_pixmap_t pixmap, xcb_gcontext_t gc, std::uint8_t depth, std::uint32_t y0,
                std::uint32_t y1, std::uint32_t offset) {
  constexpr std::uint32_t kRowsPerRequest = 16;
  std::vector<std::uint32_t> pixels(std::size_t{kWidth} * kRowsPerRequest);
  for (std::uint32_t y = y0; y < y1; y += kRowsPerRequest) {
    const std::uint32_t n = std::min(kRowsPerRequest, y1 - y);
    for (std::uint32_t i = 0; i < n; ++i)
      for (std::uint32_t x = 0; x < kWidth; ++x) pixels[std::size_t{i} * kWidth + x] = window_pixel(x, y + i, offset);
    xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, kWidth, static_cast<std::uint16_t>(n), 0,
                  static_cast<std::int16_t>(y), 0, depth, n * kWidth * 4,
                  reinterpret_cast<const std::uint8_t*>(pixels.data()));
  }
}

bool write_state(const std::string& path, std::uint32_t offset) {
  const std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    out << "offset " << offset << "\n";
    if (!out) return false;
  }
  return std::rename(tmp.c_str(), path.c_str()) == 0;
}

int show(const std::string& state_path, std::uint32_t offset) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    std::fprintf(stderr, "cannot connect to the display\n");
    return 1;
  }
  xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  if (s->root_depth != 24) {
    std::fprintf(stderr, "the screen's depth is %u, not 24\n", s->root_depth);
    return 1;
  }
  offset = std::min(offset, kMaxOffset);
  // The pixels live in the background pixmap, so the server repaints them on every exposure.
  const xcb_pixmap_t pixmap = xcb_generate_id(c);
  xcb_create_pixmap(c, s->root_depth, pixmap, s->root, kWidth, kHeight);
  const xcb_gcontext_t gc = xcb_generate_id(c);
  xcb_create_gc(c, gc, pixmap, 0, nullptr);
  paint_rows(c, pixmap, gc, s->root_depth, 0, kHeight, offset);

  const xcb_window_t w = xcb_generate_id(c);
  const std::uint32_t values[] = {pixmap, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, w, s->root, 100, 60, kWidth, kHeight, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    s->root_visual, XCB_CW_BACK_PIXMAP | XCB_CW_EVENT_MASK, values);
  const char title[] = "Scroll Document";
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom(c, "_NET_WM_NAME"), atom(c, "UTF8_STRING"), 8,
                      sizeof title - 1, title);
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, sizeof title - 1, title);
  // The position is the user's: the window manager keeps it; the size is fixed.
  std::uint32_t size_hints[18] = {1 | 16 | 32};  // USPosition | PMinSize | PMaxSize
  size_hints[5] = size_hints[7] = kWidth;
  size_hints[6] = size_hints[8] = kHeight;
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18,
                      size_hints);
  xcb_map_window(c, w);
  xcb_flush(c);

  bool mapped = false;
  while (xcb_generic_event_t* ev = xcb_wait_for_event(c)) {
    const std::uint8_t type = ev->response_type & 0x7F;
    std::uint32_t next = offset;
    if (type == XCB_MAP_NOTIFY && !mapped) {
      mapped = true;
    } else if (type == XCB_BUTTON_PRESS) {
      const auto* press = reinterpret_cast<xcb_button_press_event_t*>(ev);
      if (press->detail == 4) next = offset > kStep ? offset - kStep : 0;
      if (press->detail == 5) next = std::min(offset + kStep, kMaxOffset);
    } else {
      std::free(ev);
      continue;
    }
    std::free(ev);
    if (next != offset) {
      offset = next;
      paint_rows(c, pixmap, gc, s->root_depth, kHeader, kHeader + kView, offset);
      xcb_clear_area(c, 0, w, 0, static_cast<std::int16_t>(kHeader), kWidth, kView);
    }
    // A round trip: once it returns, the server has put the new rows on the screen.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    if (!write_state(state_path, offset)) {
      std::fprintf(stderr, "cannot write %s\n", state_path.c_str());
      return 1;
    }
  }
  std::fprintf(stderr, "the display connection closed\n");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  std::uint32_t a = 0, b = 0;
  Rect r{};
  if (mode == "layout" && argc == 2) {
    std::printf("%u %u %u %u %u\n", kWidth, kHeight, kHeader, kFooter, kStep);
    return 0;
  }
  if (mode == "show" && (argc == 3 || (argc == 4 && parse(argv[3], a)))) return show(argv[2], a);
  if (mode == "expect" && argc == 9 && parse_rect(argv + 3, r) && parse(argv[7], a) && parse(argv[8], b))
    return expect(argv[2], r, a, b);
  if (mode == "still" && argc == 8 && parse_rect(argv + 3, r) && parse(argv[7], a)) return still(argv[2], r, a);
  std::fprintf(stderr, "usage: %s show <state file> [first row] | layout | expect <out> <x> <y> <w> <h> <last offset> "
               "<rows> | still <out> <x> <y> <w> <h> <offset>\n", argv[0]);
  return 2;
}
