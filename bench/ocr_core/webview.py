# A GTK window with one WebKit view set up as the app's pages are (no hardware acceleration, the document
# viewer's cache model, no stored website data): loads the URL, waits for the title "done", prints the
# page's log. Usage: webview.py <url> [timeout s]
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import GLib, Gtk, WebKit2  # noqa: E402

url, timeout = sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 300
settings = WebKit2.Settings()
settings.set_hardware_acceleration_policy(WebKit2.HardwareAccelerationPolicy.NEVER)
context = WebKit2.WebContext.new_ephemeral()
context.set_cache_model(WebKit2.CacheModel.DOCUMENT_VIEWER)
view = WebKit2.WebView.new_with_context(context)
view.set_settings(settings)
window = Gtk.Window()
window.add(view)
window.set_default_size(400, 300)
window.show_all()
status = {"code": 1}


def printed(source, result, _):
    print(source.evaluate_javascript_finish(result).to_string(), end="", flush=True)
    status["code"] = 0
    Gtk.main_quit()


def titled(*_):
    if view.get_title() == "done":
        view.evaluate_javascript("document.getElementById('log').textContent", -1, None, None, None, printed, None)


def expired():
    print(f"webview: the page did not finish within {timeout} s", file=sys.stderr)
    Gtk.main_quit()


view.connect("notify::title", titled)
GLib.timeout_add_seconds(timeout, expired)
view.load_uri(url)
Gtk.main()
sys.exit(status["code"])
