// What it costs the overlay page to show a frozen screen in the real web view (WebKitGTK, a mapped window
// on the X server): the same RGBA bytes drawn by putImageData, by createImageBitmap + drawImage, and as
// a WebGL texture upload with one quad; each timed from the call to the second animation frame after it
// (the frame with the pixels composited), median of several runs, at 1920x1080 and 3840x2160, beside the
// two frames with nothing drawn.
// Usage: canvas_draw_bench (needs DISPLAY; run by `make bench`)
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

namespace {

// run(runs) measures each method at both sizes, one round of all methods at a time. A method that
// throws is skipped for the rest of that size and reported with its error. Otherwise its line
// reads "WxH name median max" in milliseconds. pixels() fills every colour byte from a fixed
// generator, so every run draws the same data. Two frames are awaited before each timing, so a
// fresh canvas has settled before the clock starts.
constexpr const char* kPage = R"html(<!doctype html><html><body style="margin:0;overflow:hidden">
<script>
const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
const median = (v) => { const s = [...v].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };
function pixels(w, h) {
  const data = new Uint8ClampedArray(w * h * 4);
  let x = 12345;
  for (let i = 0; i < data.length; i += 4) {
    x = (x * 1103515245 + 12345) >>> 0;
    data[i] = x & 255; data[i + 1] = (x >> 8) & 255; data[i + 2] = (x >> 16) & 255; data[i + 3] = 255;
  }
  return data;
}
function canvas(w, h) {
  const c = document.createElement("canvas");
  c.width = w; c.height = h;
  c.style.cssText = "position:fixed;inset:0;width:100%;height:100%";
  document.body.replaceChildren(c);
  return c;
}
const methods = {
  // The baseline: the two frames alone, nothing drawn.
  async nothing() {},
  async putImageData(c, data, w, h) {
    c.getContext("2d").putImageData(new ImageData(data, w, h), 0, 0);
  },
  async createImageBitmap(c, data, w, h) {
    const bitmap = await createImageBitmap(new ImageData(data, w, h));
    c.getContext("2d").drawImage(bitmap, 0, 0);
    bitmap.close();
  },
  async webgl(c, data, w, h) {
    const gl = c.getContext("webgl", { premultipliedAlpha: false, preserveDrawingBuffer: true });
    if (!gl) throw new Error("no WebGL");
    const vs = gl.createShader(gl.VERTEX_SHADER);
    gl.shaderSource(vs, "attribute vec2 p; varying vec2 t; void main() { t = vec2(p.x * .5 + .5, .5 - p.y * .5); gl_Position = vec4(p, 0, 1); }");
    gl.compileShader(vs);
    const fs = gl.createShader(gl.FRAGMENT_SHADER);
    gl.shaderSource(fs, "precision mediump float; varying vec2 t; uniform sampler2D s; void main() { gl_FragColor = texture2D(s, t); }");
    gl.compileShader(fs);
    const prog = gl.createProgram();
    gl.attachShader(prog, vs); gl.attachShader(prog, fs); gl.linkProgram(prog); gl.useProgram(prog);
    gl.bindBuffer(gl.ARRAY_BUFFER, gl.createBuffer());
    gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 1, -1, -1, 1, 1, 1]), gl.STATIC_DRAW);
    gl.enableVertexAttribArray(0);
    gl.vertexAttribPointer(0, 2, gl.FLOAT, false, 0, 0);
    gl.bindTexture(gl.TEXTURE_2D, gl.createTexture());
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.NEAREST);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.NEAREST);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
    gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, w, h, 0, gl.RGBA, gl.UNSIGNED_BYTE, data);
    gl.viewport(0, 0, w, h);
    gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
  },
};
async function run(runs) {
  const out = [];
  for (const [w, h] of [[1920, 1080], [3840, 2160]]) {
    const data = pixels(w, h);
    const times = Object.fromEntries(Object.keys(methods).map((name) => [name, []]));
    const failed = {};
    // Interleaved, so that a busy moment of the machine is shared by all methods.
    for (let i = 0; i < runs; i++) {
      for (const [name, draw] of Object.entries(methods)) {
        if (failed[name]) continue;
        try {
          const c = canvas(w, h);
          await frame(); await frame();
          const t0 = performance.now();
          await draw(c, data, w, h);
          await frame(); await frame();
          times[name].push(performance.now() - t0);
        } catch (e) {
          failed[name] = String(e);
        }
      }
    }
    for (const name of Object.keys(methods)) {
      if (failed[name]) out.push(`${w}x${h} ${name} failed: ${failed[name]}`);
      else out.push(`${w}x${h} ${name} ${median(times[name]).toFixed(1)} ${Math.max(...times[name]).toFixed(1)}`);
    }
  }
  return out.join("\n");
}
</script></body></html>)html";

// Shared by the callbacks. result holds the page's output text, or the error message when failed
// is set.
struct Run {
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  std::string result;
  bool failed = false;
};

// Finishes the page call and quits the main loop either way, so main returns with the text or the
// error in run.
void on_result(GObject* view, GAsyncResult* result, gpointer data) {
  auto& run = *static_cast<Run*>(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value) {
    char* text = jsc_value_to_string(value);
    run.result = text;
    g_free(text);
    g_object_unref(value);
  } else {
    run.failed = true;
    // A failure without a GError still gives main a message to print.
    run.result = error ? error->message : "unknown error";
    g_clear_error(&error);
  }
  gtk_main_quit();
}

// Starts the measurement once the page has finished loading; other load events are ignored. run()
// is awaited as an async function body, and its result reaches on_result with the same Run.
void on_load(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  // Seven runs per method and size, the count stated in main's heading.
  webkit_web_view_call_async_javascript_function(view, "return await run(7);", -1, nullptr, nullptr, nullptr, nullptr,
                                                 on_result, data);
}

}  // namespace

int main() {
  // GTK cannot start without a display, so the bench stops with status 1.
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "canvas_draw_bench: no display\n");
    return 1;
  }
  Run run;
  run.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_decorated(GTK_WINDOW(run.window), FALSE);
  // Falls back to 1920x1080 when no monitor is found. Otherwise the window takes the primary
  // monitor's size, or the first monitor's.
  GdkRectangle area{0, 0, 1920, 1080};
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  if (monitor) gdk_monitor_get_geometry(monitor, &area);
  gtk_window_set_default_size(GTK_WINDOW(run.window), area.width, area.height);
  gtk_window_move(GTK_WINDOW(run.window), 0, 0);
  run.view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  gtk_container_add(GTK_CONTAINER(run.window), GTK_WIDGET(run.view));
  g_signal_connect(run.view, "load-changed", G_CALLBACK(on_load), &run);
  webkit_web_view_load_html(run.view, kPage, "about:blank");
  // The page waits on animation frames, so the view must be shown in a mapped window.
  gtk_widget_show_all(run.window);
  // Runs until on_result quits it.
  gtk_main();
  if (run.failed) {
    std::fprintf(stderr, "canvas_draw_bench: %s\n", run.result.c_str());
    return 1;
  }
  std::printf("frozen screen drawn in the web view, call to the second frame after it (median and max of 7, ms):\n");
  std::printf("%s\n", run.result.c_str());
  return 0;
}
