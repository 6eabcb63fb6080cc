// Questions to the X server that the desktop tests wait on, answered by the exit status (0 yes, 1 no).
//
//   e2e_x_probe owner <selection>          the selection (CLIPBOARD_MANAGER, say) has an owner
//   e2e_x_probe held <keysym> [mask]       another client holds the key with that modifier mask (a number,
//                                          X's bits: 1 Shift, 4 Control, 8 Mod1): our grab is refused
#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr std::uint8_t kBadAccess = 10;

int owner(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
  if (!atom) return 2;
  xcb_get_selection_owner_reply_t* o = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr);
  const bool owned = o && o->owner != XCB_NONE;
  std::free(o);
  std::free(atom);
  return owned ? 0 : 1;
}

int held(xcb_connection_t* c, xcb_window_t root, xcb_keysym_t sym, std::uint16_t mask) {
  xcb_key_symbols_t* syms = xcb_key_symbols_alloc(c);
  xcb_keycode_t* codes = xcb_key_symbols_get_keycode(syms, sym);
  const xcb_keycode_t code = codes ? codes[0] : 0;
  std::free(codes);
  xcb_key_symbols_free(syms);
  if (code == 0) return 2;
  xcb_generic_error_t* e =
      xcb_request_check(c, xcb_grab_key_checked(c, 1, root, mask, code, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
  const bool refused = e && e->error_code == kBadAccess;
  std::free(e);
  if (!refused) std::free(xcb_request_check(c, xcb_ungrab_key_checked(c, code, root, mask)));
  return refused ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    std::fprintf(stderr, "no X display\n");
    return 2;
  }
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  int rc = 2;
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "owner" && argc == 3) rc = owner(c, argv[2]);
  if (command == "held" && (argc == 3 || argc == 4)) {
    const xcb_keysym_t sym = std::strcmp(argv[2], "Print") == 0 ? XK_Print : static_cast<xcb_keysym_t>(std::strtoul(argv[2], nullptr, 0));
    rc = held(c, root, sym, argc == 4 ? static_cast<std::uint16_t>(std::atoi(argv[3])) : 0);
  }
  if (rc == 2) std::fprintf(stderr, "usage: %s owner <selection> | held Print [mask]\n", argv[0]);
  xcb_disconnect(c);
  return rc;
}
