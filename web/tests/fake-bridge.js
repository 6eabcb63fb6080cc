// An in-page fake of the native side of the bridge, for page tests (Chromium) and unit tests (jsdom).
// It must run before any page script: it defines window.__MORVANE__ and answers the shell's
// POST ipc://localhost/<name> requests by replacing window.fetch for that address only.
//
//   const bridge = installFakeBridge({
//     label: "main",                                     // window.__MORVANE__.label
//     backdrop: true,                                    // window.__MORVANE__.backdrop (the window paints the frozen screen)
//     stores: { "settings.json": { theme: "dark" } },    // store files as they lie on disk
//     commands: {                                        // replies by name; these override the built-ins
//       history_list: { reply: [] },
//       get_capture_bitmap: { bytes: [255, 0, 0, 255] },
//       "plugin:store|save": { error: "disk full" },
//     },
//   });
//   bridge.setReply("history_list", { handler: (args) => promiseOrValue });  // a throw or rejection rejects
//   Further reply forms: {page: "fnName"} asks window.fnName(args) for the reply at request time (for
//   replies built in the page, such as a large bitmap); {broadcast: true} in the config also delivers
//   this page's emitted events to the other pages of the same browser context, as the native side
//   delivers them to every window.
//
//   bridge.calls            every request as {name, args}, in order, but the event subscriptions
//   bridge.listening        the events the page listens for ("plugin:event|listen" / "unlisten"); the
//                           fake delivers every event all the same
//   bridge.windowState      the window as the page set it (position, size, click-through, shape)
//   bridge.emit(name, p)    delivers a native event to this page
//   bridge.files / .open    the store files on disk / the opened (unsaved) stores
//
// Anything not answered here is rejected with "Command <name> not found", as the native side does.
(function (global) {
  "use strict";

  function clone(value) {
    return value === undefined ? undefined : JSON.parse(JSON.stringify(value));
  }

  function installFakeBridge(config) {
    config = config || {};
    const base = config.base || "ipc://localhost/";
    const realFetch = global.__fakeBridgeRealFetch || global.fetch;
    global.__fakeBridgeRealFetch = realFetch;

    const bridge = {
      calls: [],
      listening: new Set(),
      files: clone(config.stores || {}),
      open: {},
      commands: Object.assign({}, config.commands || {}),
      windowState: Object.assign(
        { x: 0, y: 0, width: 800, height: 600, scaleFactor: 1, visible: true, ignoreCursorEvents: false },
        config.window || {},
      ),
      cursor: Object.assign({ x: 0, y: 0 }, config.cursor || {}),
      emit(name, payload) {
        if (typeof global.__morvaneEvent === "function") global.__morvaneEvent(name, payload === undefined ? null : payload);
      },
      callsOf(name) {
        return bridge.calls.filter((c) => c.name === name);
      },
      /** Sets a reply ({reply}, {error}, {bytes}) for a name at run time. */
      setReply(name, spec) {
        bridge.commands[name] = spec;
      },
    };

    const channel =
      config.broadcast && typeof global.BroadcastChannel === "function" ? new global.BroadcastChannel("morvane-fake-bridge") : null;
    if (channel) channel.onmessage = (message) => bridge.emit(message.data.event, message.data.payload);

    function store(path) {
      if (!Object.prototype.hasOwnProperty.call(bridge.open, path)) throw "store " + path + " is not loaded";
      return bridge.open[path];
    }

    const builtins = {
      "plugin:store|load": (a) => {
        if (!Object.prototype.hasOwnProperty.call(bridge.open, a.path)) bridge.open[a.path] = clone(bridge.files[a.path] || {});
        return null;
      },
      "plugin:store|get": (a) => {
        const s = store(a.path);
        const exists = Object.prototype.hasOwnProperty.call(s, a.key);
        return { exists, value: exists ? s[a.key] : null };
      },
      "plugin:store|set": (a) => {
        store(a.path)[a.key] = clone(a.value);
        return null;
      },
      "plugin:store|has": (a) => Object.prototype.hasOwnProperty.call(store(a.path), a.key),
      "plugin:store|delete": (a) => {
        const s = store(a.path);
        const had = Object.prototype.hasOwnProperty.call(s, a.key);
        delete s[a.key];
        return had;
      },
      "plugin:store|keys": (a) => Object.keys(store(a.path)),
      "plugin:store|entries": (a) => clone(store(a.path)),
      "plugin:store|clear": (a) => {
        bridge.open[a.path] = {};
        return null;
      },
      "plugin:store|reload": (a) => {
        bridge.open[a.path] = clone(bridge.files[a.path] || {});
        return null;
      },
      "plugin:store|save": (a) => {
        bridge.files[a.path] = clone(store(a.path));
        return null;
      },
      "plugin:event|listen": (a) => (bridge.listening.add(a.event), null),
      "plugin:event|unlisten": (a) => (bridge.listening.delete(a.event), null),
      "plugin:event|emit": (a) => {
        // The native side sends a page's event to every window, the sender included.
        setTimeout(() => bridge.emit(a.event, a.payload), 0);
        if (channel) channel.postMessage({ event: a.event, payload: a.payload });
        return null;
      },
      "plugin:window|label": () => (config.label === undefined ? "main" : config.label),
      "plugin:window|close": () => true,
      "plugin:window|show": () => ((bridge.windowState.visible = true), true),
      "plugin:window|hide": () => ((bridge.windowState.visible = false), true),
      "plugin:window|set_focus": () => true,
      "plugin:window|is_visible": () => bridge.windowState.visible,
      "plugin:window|start_dragging": () => true,
      "plugin:window|standby": () => null,
      "plugin:window|close_to_standby": () => ((bridge.windowState.visible = false), true),
      "plugin:window|set_position": (a) => {
        bridge.windowState.x = a.x;
        bridge.windowState.y = a.y;
        return true;
      },
      "plugin:window|set_size": (a) => {
        bridge.windowState.width = a.width;
        bridge.windowState.height = a.height;
        return true;
      },
      "plugin:window|outer_position": () => ({ x: bridge.windowState.x, y: bridge.windowState.y }),
      "plugin:window|inner_size": () => ({ width: bridge.windowState.width, height: bridge.windowState.height }),
      "plugin:window|scale_factor": () => bridge.windowState.scaleFactor,
      "plugin:window|set_ignore_cursor_events": (a) => {
        bridge.windowState.ignoreCursorEvents = a.ignore;
        return true;
      },
      "plugin:window|cursor_position": () => ({ x: bridge.cursor.x, y: bridge.cursor.y }),
      "plugin:window|set_shape": (a) => {
        bridge.windowState.shape = a.rects;
        return true;
      },
      "plugin:app|version": () => config.version || "0.14.1",
      "plugin:app|name": () => "Morvane",
    };

    function respond(status, body, type) {
      return new global.Response(body, { status, headers: { "Content-Type": type } });
    }
    function rejection(text) {
      return respond(500, String(text), "text/plain; charset=utf-8");
    }

    function answer(name, args) {
      let spec = bridge.commands[name];
      if (spec && spec.page !== undefined) {
        try {
          spec = global[spec.page](args);
        } catch (err) {
          return rejection(err);
        }
      }
      if (spec) {
        if (spec.hang) return new Promise(() => {});
      if (typeof spec.handler === "function") {
        return Promise.resolve()
          .then(() => spec.handler(args))
          .then(
            (value) => respond(200, JSON.stringify(value === undefined ? null : value), "application/json"),
            (err) => rejection(err),
          );
      }
        if (spec.error !== undefined) return rejection(spec.error);
        if (spec.bytes !== undefined) return respond(200, new Uint8Array(spec.bytes), "application/octet-stream");
        return respond(200, JSON.stringify(spec.reply === undefined ? null : spec.reply), "application/json");
      }
      const builtin = builtins[name];
      if (!builtin) return rejection("Command " + name + " not found");
      try {
        return respond(200, JSON.stringify(builtin(args)), "application/json");
      } catch (err) {
        return rejection(err);
      }
    }

    global.fetch = function (input, init) {
      const url = typeof input === "string" ? input : input && input.url;
      if (typeof url !== "string" || url.indexOf(base) !== 0) return realFetch.apply(this, arguments);
      const name = decodeURIComponent(url.slice(base.length));
      let args;
      try {
        args = JSON.parse((init && init.body) || "{}");
      } catch (err) {
        return Promise.resolve(rejection("fake bridge: body of " + name + " is not JSON"));
      }
      if (name !== "plugin:event|listen" && name !== "plugin:event|unlisten") bridge.calls.push({ name, args });
      return Promise.resolve().then(() => answer(name, args));
    };

    global.__MORVANE__ = { label: config.label === undefined ? "main" : config.label };
    if (config.backdrop) global.__MORVANE__.backdrop = true;
    global.__fakeBridge = bridge;
    return bridge;
  }

  global.installFakeBridge = installFakeBridge;
})(typeof window !== "undefined" ? window : globalThis);
