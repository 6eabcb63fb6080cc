import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { OverlayController, type OverlayEnv } from "../../../src/pages/capture/controller";
import type { FrozenImage } from "../../../src/pages/capture/frozen";
import { toDeviceRect } from "../../../src/pages/capture/geometry";
import { installFakeBridge, settle, type FakeBridge } from "../bridge";

// Two monitors of 30 × 20 device pixels; the overlay under test shows monitor 7 at 150 % (20 × 13.33 CSS).
const monitors = [
  { id: 3, x: 0, y: 0, width: 30, height: 20, scaleFactor: 1, isPrimary: true },
  { id: 7, x: 40, y: 0, width: 30, height: 20, scaleFactor: 1.5, isPrimary: false },
];
const windows = [{ id: 99, title: "Editor", x: 43, y: 3, width: 15, height: 12 }];

/** Pixel (x, y) of monitor 7 = (x * 8, y * 12, 200). */
function bitmap(): number[] {
  const bytes: number[] = [];
  for (let y = 0; y < 20; y++) for (let x = 0; x < 30; x++) bytes.push(x * 8, y * 12, 200, 255);
  return bytes;
}

function env(monitorId: number | null, backdrop = false): OverlayEnv {
  return {
    monitorId,
    backdrop,
    viewport: () => ({ width: 20, height: 40 / 3 }),
    requestFrame: (callback) => window.setTimeout(callback, 0),
    cancelFrame: (handle) => window.clearTimeout(handle),
  };
}

let bridge: FakeBridge;
let drawn: FrozenImage[];

function session(mode = "area", sessionWindows = windows) {
  bridge.setReply("get_capture_session", { reply: { monitors, windows: sessionWindows, mode } });
}

async function loaded(mode = "area", monitorId: number | null = 7) {
  session(mode);
  const controller = new OverlayController(env(monitorId));
  controller.setSurface({ draw: (image) => drawn.push(image), clear: () => undefined });
  await controller.load();
  return controller;
}

async function drag(controller: OverlayController, from: [number, number], to: [number, number]) {
  controller.pointerDown({ x: from[0], y: from[1] });
  controller.pointerMove({ x: to[0], y: to[1] });
  await settle();
  controller.pointerUp({ x: to[0], y: to[1] });
  await settle();
}

const names = () => bridge.calls.map((c) => c.name);

beforeEach(() => {
  drawn = [];
  bridge = installFakeBridge({
    commands: {
      get_capture_bitmap: { bytes: bitmap() },
      complete_area_capture: { reply: null },
      complete_ocr_capture: { reply: null },
      complete_scroll_capture: { reply: null },
      complete_gif_capture: { reply: null },
      complete_video_capture: { reply: null },
      cancel_capture: { reply: null },
      pick_color: { reply: null },
      list_audio_devices: { reply: [{ id: "mic-1", name: "USB mic" }] },
      start_audio_monitor: { reply: null },
      stop_audio_monitor: { reply: null },
    },
  });
});

describe("loading", () => {
  it.each([
    [7, 7],
    [12, 3],
    [null, 3],
  ])("query monitor %s shows monitor %s", async (query, shown) => {
    const controller = await loaded("ocr", query);
    const state = controller.getState();
    expect(state.monitor?.id).toBe(shown);
    expect(state.mode).toBe("ocr");
    expect(state.loaded).toBe(true);
    expect(bridge.callsOf("get_capture_bitmap")[0].args).toEqual({ monitorId: shown });
  });

  it("converts the windows and draws the bitmap at device size", async () => {
    const controller = await loaded();
    expect(controller.getState().windows).toEqual([{ id: 99, title: "Editor", x: 2, y: 2, width: 10, height: 8 }]);
    expect(drawn.map((d) => [d.width, d.height, d.data.length])).toEqual([[30, 20, 2400]]);
  });

  it("logs a bitmap of the wrong size and stays unloaded", async () => {
    const log = vi.spyOn(console, "error").mockImplementation(() => undefined);
    bridge.setReply("get_capture_bitmap", { bytes: [1, 2, 3] });
    const controller = await loaded();
    expect(controller.getState().loaded).toBe(false);
    expect(log).toHaveBeenCalledWith("session load failed", expect.objectContaining({ message: "bitmap has 3 bytes, expected 2400 for 30×20" }));
  });
});

// The standby reports of a page drawn off the screen, with the animation frames run by hand (the
// controller's own frames are the test's timeouts: controllerFrames).
function watchStandby() {
  const frames: FrameRequestCallback[] = [];
  vi.stubGlobal("requestAnimationFrame", (callback: FrameRequestCallback) => frames.push(callback));
  const watch = {
    reports: 0,
    runFrames() {
      for (let i = 0; i < 3; i++) for (const callback of frames.splice(0)) callback(i * 16);
    },
  };
  window.__morvaneStandbyDrawn = () => watch.reports++;
  return watch;
}

async function controllerFrames() {
  await new Promise((resolve) => setTimeout(resolve, 0));
  await new Promise((resolve) => setTimeout(resolve, 0));
}

describe("over a window that paints the frozen screen itself", () => {
  afterEach(() => {
    delete window.__morvaneReadFrozenScreen;
    delete window.__morvaneStandbyDrawn;
    vi.unstubAllGlobals();
  });

  // A page made ahead loads before any capture; its window waits off the screen for its first frame.
  it.each([
    ["no session yet, over its own backdrop: says so once it has drawn", "no active capture session", true, 1, 0],
    ["no session yet, drawing the screen itself: nothing to say", "no active capture session", false, 0, 0],
    ["another failure: logged, not reported as a standby", "get_capture_session blew up", true, 0, 1],
  ])("%s", async (_name, error, backdrop, reports, logged) => {
    const log = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const standby = watchStandby();
    bridge.setReply("get_capture_session", { error });
    const controller = new OverlayController(env(7, backdrop));
    const rehearsals: boolean[] = [false];
    controller.subscribe(() => {
      const rehearsal = controller.getState().phase.kind === "rehearsing";
      if (rehearsals.at(-1) !== rehearsal) rehearsals.push(rehearsal);
    });
    await controller.load();
    // The rehearsal's frame and the next, then the standby page's two: the first drawn, the next once it
    // has been handed to the window.
    await controllerFrames();
    expect(standby.reports).toBe(0);
    standby.runFrames();
    expect([standby.reports, log.mock.calls.length, controller.getState().loaded]).toEqual([reports, logged, false]);
    expect(rehearsals).toEqual(reports ? [false, true, false] : [false]);
  });

  it("window-standby takes the page back to standby, rehearses and says so once drawn", async () => {
    const standby = watchStandby();
    session();
    const controller = new OverlayController(env(7, true));
    await controller.start();
    await settle();
    bridge.setReply("get_capture_session", { error: "no active capture session" });
    bridge.emit("window-standby");
    expect(controller.getState().loaded).toBe(false);
    await settle();
    expect(controller.getState().phase.kind).toBe("rehearsing");
    await settle();
    await settle();
    standby.runFrames();
    expect([standby.reports, controller.getState().phase.kind, controller.getState().loaded]).toEqual([1, "idle", false]);
  });

  it("drops a rehearsal that a capture overtook", async () => {
    const standby = watchStandby();
    bridge.setReply("get_capture_session", { error: "no active capture session" });
    const controller = new OverlayController(env(7, true));
    await controller.load();
    expect(controller.getState().phase.kind).toBe("rehearsing");
    session();
    controller.reset();
    expect(controller.getState().phase.kind).toBe("idle");
    await controllerFrames();
    standby.runFrames();
    expect([standby.reports, controller.getState().phase.kind]).toEqual([0, "idle"]);
  });

  it("shows the toolbar with the pixels read where they were handed over, fetching and drawing nothing", async () => {
    // The web process extension's reader: blocks of monitor 7's 30 × 20 screen.
    const pixels = bitmap();
    const reads: number[][] = [];
    window.__morvaneReadFrozenScreen = (id, width, height, x, y, w, h) => {
      reads.push([x, y, w, h]);
      if (id !== 7 || width !== 30 || height !== 20) return null;
      const out = new Uint8Array(w * h * 4);
      for (let row = 0; row < h; row++) out.set(pixels.slice(((y + row) * 30 + x) * 4, ((y + row) * 30 + x + w) * 4), row * w * 4);
      return out.buffer;
    };
    session();
    const controller = new OverlayController(env(7, true));
    controller.setSurface({ draw: (image) => drawn.push(image), clear: () => undefined });
    const states: Array<[boolean, boolean]> = [];
    controller.subscribe(() => states.push([controller.getState().loaded, controller.getState().pixels]));
    await controller.load();
    expect(states.filter(([loaded]) => loaded)).toEqual([[true, true]]);
    expect(drawn).toEqual([]);
    expect(bridge.callsOf("get_capture_bitmap")).toEqual([]);

    controller.pointerMove({ x: 10, y: 3 });
    await settle();
    controller.keyDown("c");
    await settle();
    expect(bridge.callsOf("pick_color").map((c) => c.args)).toEqual([{ hex: "783cc8" }]);
    // One pixel read to find the screen, and the one under the pointer (device 15, 5): never the whole screen.
    expect(reads).toEqual([[0, 0, 1, 1], [15, 5, 1, 1]]);
  });

  it("shows the toolbar first and fetches the pixels through the bridge when none were handed over", async () => {
    session();
    const controller = new OverlayController(env(7, true));
    controller.setSurface({ draw: (image) => drawn.push(image), clear: () => undefined });
    const states: Array<[boolean, boolean]> = [];
    controller.subscribe(() => states.push([controller.getState().loaded, controller.getState().pixels]));
    await controller.load();
    expect(states.filter(([loaded]) => loaded)).toEqual([[true, false], [true, true]]);
    expect(drawn).toEqual([]);
    expect(bridge.callsOf("get_capture_bitmap")).toHaveLength(1);
  });
});

describe("completing", () => {
  it.each([
    ["area", "complete_area_capture"],
    ["ocr", "complete_ocr_capture"],
    ["scroll", "complete_scroll_capture"],
  ])("a drag in %s mode sends %s with the monitor and the device rectangle", async (mode, command) => {
    const controller = await loaded(mode);
    await drag(controller, [2, 2], [12, 8]);
    expect(bridge.callsOf(command).map((c) => c.args)).toEqual([{ monitorId: 7, rect: { x: 3, y: 3, width: 15, height: 9 } }]);
    const state = controller.getState();
    expect([state.monitor, state.selection, state.loaded, state.phase.kind]).toEqual([null, null, false, "completing"]);
  });

  it("ignores a second confirmation until the next reset", async () => {
    const controller = await loaded();
    await drag(controller, [2, 2], [12, 8]);
    await drag(controller, [1, 1], [10, 10]);
    controller.keyDown("Enter");
    await settle();
    expect(bridge.callsOf("complete_area_capture")).toHaveLength(1);
  });

  it("a click in area mode cancels", async () => {
    const controller = await loaded();
    await drag(controller, [2, 2], [4, 12]);
    expect(names()).toContain("cancel_capture");
    expect(names()).not.toContain("complete_area_capture");
  });

  it("a selection released before the monitor is known completes once it is", async () => {
    session();
    const controller = new OverlayController(env(7));
    await drag(controller, [2, 2], [12, 8]);
    expect(controller.getState().phase).toEqual({ kind: "pending", rect: { x: 2, y: 2, width: 10, height: 6 } });
    await controller.load();
    await settle();
    expect(bridge.callsOf("complete_area_capture").map((c) => c.args)).toEqual([{ monitorId: 7, rect: { x: 3, y: 3, width: 15, height: 9 } }]);
    expect(names()).not.toContain("get_capture_bitmap");
  });

  it("Escape drops the pending selection and cancels", async () => {
    session();
    const controller = new OverlayController(env(7));
    await drag(controller, [2, 2], [12, 8]);
    controller.keyDown("Escape");
    await controller.load();
    await settle();
    expect(names()).toEqual(["cancel_capture", "get_capture_session", "get_capture_bitmap"]);
  });

  it("logs a failed completion with its mode", async () => {
    const log = vi.spyOn(console, "error").mockImplementation(() => undefined);
    bridge.setReply("complete_scroll_capture", { error: "Command complete_scroll_capture not found" });
    const controller = await loaded("scroll");
    await drag(controller, [2, 2], [12, 8]);
    expect(log).toHaveBeenCalledWith("[capture] complete scroll failed:", "Command complete_scroll_capture not found");
  });

  it("Fullscreen saves the whole monitor as a still in ocr mode", async () => {
    const controller = await loaded("ocr");
    controller.fullscreen();
    await settle();
    expect(bridge.callsOf("complete_area_capture").map((c) => c.args)).toEqual([{ monitorId: 7, rect: { x: 0, y: 0, width: 30, height: 20 } }]);
  });
});

describe("window mode", () => {
  it("confirms the window under the release point, and cancels beside it", async () => {
    const controller = await loaded("window");
    controller.pointerDown({ x: 5, y: 5 });
    controller.pointerUp({ x: 5, y: 5 });
    await settle();
    expect(bridge.callsOf("complete_area_capture").map((c) => c.args)).toEqual([{ monitorId: 7, rect: { x: 3, y: 3, width: 15, height: 12 } }]);

    const again = await loaded("window");
    again.pointerDown({ x: 18, y: 12 });
    again.pointerUp({ x: 18, y: 12 });
    await settle();
    expect(names().at(-1)).toBe("cancel_capture");
  });

  it("sends a window that hangs off the monitor clipped to it", async () => {
    const controller = await loaded("window");
    session("window", [{ id: 5, title: "", x: 34, y: -6, width: 15, height: 12 }]);
    await controller.load();
    controller.pointerDown({ x: 1, y: 1 });
    controller.pointerUp({ x: 1, y: 1 });
    await settle();
    // CSS (-4, -4) 10 × 8 inside a 20 × 13.3 view: (0, 0) 6 × 4, device 9 × 6.
    expect(bridge.callsOf("complete_area_capture").map((c) => c.args)).toEqual([{ monitorId: 7, rect: { x: 0, y: 0, width: 9, height: 6 } }]);
  });

  it("a release without a press on the overlay (the toolbar took it) does nothing", async () => {
    const controller = await loaded("window");
    controller.pointerUp({ x: 5, y: 5 });
    await settle();
    expect(names()).not.toContain("complete_area_capture");
  });
});

describe("recording modes", () => {
  it("a click picks the window, opens the panel and the audio monitor; Record stops it before recording", async () => {
    localStorage.setItem("morvane.videoRecordOptions", JSON.stringify({ micEnabled: true, fps: 60 }));
    const controller = await loaded("video");
    await drag(controller, [5, 5], [6, 6]);
    await settle();
    const state = controller.getState();
    expect(state.followed?.id).toBe(99);
    expect(state.selection).toEqual({ x: 2, y: 2, width: 10, height: 8 });
    expect(state.phase.kind).toBe("editing");
    expect(state.audioDevices).toEqual([{ id: "mic-1", name: "USB mic" }]);
    expect(bridge.callsOf("start_audio_monitor").map((c) => c.args)).toEqual([{ mic: true, system: true, micDevice: null }]);

    controller.updateVideo({ micDevice: "mic-1" });
    controller.updateVideo({ fps: 30 }); // not an audio input: no restart
    controller.keyDown("Enter");
    await settle();
    await settle();
    expect(names().filter((n) => n.includes("audio_monitor") || n === "complete_video_capture")).toEqual([
      "start_audio_monitor",
      "stop_audio_monitor",
      "start_audio_monitor",
      "stop_audio_monitor",
      "complete_video_capture",
    ]);
    expect(bridge.callsOf("complete_video_capture")[0].args).toMatchObject({
      monitorId: 7,
      rect: { x: 3, y: 3, width: 15, height: 12 },
      opts: { fps: 30, micEnabled: true, micDevice: "mic-1", captureMode: "window", windowId: 99 },
    });
  });

  it("a click beside every window cancels; a drag keeps its region and follows nothing", async () => {
    const controller = await loaded("gif");
    await drag(controller, [15, 12], [16, 12.5]);
    expect(names().at(-1)).toBe("cancel_capture");

    const again = await loaded("gif");
    await drag(again, [1, 1], [15, 11]);
    expect(again.getState()).toMatchObject({ phase: { kind: "editing" }, followed: null, selection: { x: 1, y: 1, width: 14, height: 10 } });
    again.setTypedSize("width", 9); // below 10: ignored
    again.setTypedSize("width", 12);
    expect(again.getState().selection).toEqual({ x: 1, y: 1, width: 8, height: 10 });
    again.keyDown("Enter");
    await settle();
    expect(bridge.callsOf("complete_gif_capture").map((c) => c.args)).toEqual([
      { monitorId: 7, rect: { x: 2, y: 2, width: 12, height: 15 }, fps: 10, cursor: true, delayMs: 0, scalePct: 100 },
    ]);
    expect(names()).not.toContain("start_audio_monitor");
  });
});

describe("Enter that overtakes the release", () => {
  // The engine queues keys apart from pointer events: an Enter typed after the release may come first.
  it("confirms the released rectangle, not the half-dragged one, in gif and area modes", async () => {
    const gif = await loaded("gif");
    gif.pointerDown({ x: 1, y: 1 });
    gif.pointerMove({ x: 4, y: 3 });
    await settle();
    expect(gif.keyDown("Enter")).toBe(true);
    await settle();
    expect(names()).not.toContain("complete_gif_capture");
    expect(names()).not.toContain("cancel_capture");
    gif.pointerUp({ x: 15, y: 11 });
    await settle();
    expect(bridge.callsOf("complete_gif_capture").map((c) => c.args)).toEqual([
      { monitorId: 7, rect: { x: 2, y: 2, width: 21, height: 15 }, fps: 10, cursor: true, delayMs: 0, scalePct: 100 },
    ]);

    // A press not yet moved is a one-point selection: confirmed at once it would cancel the capture.
    const area = await loaded("area");
    area.pointerDown({ x: 2, y: 2 });
    area.keyDown("Enter");
    await settle();
    area.pointerUp({ x: 12, y: 8 });
    await settle();
    expect(bridge.callsOf("complete_area_capture").map((c) => c.args)).toEqual([{ monitorId: 7, rect: { x: 3, y: 3, width: 15, height: 9 } }]);
    expect(names()).not.toContain("cancel_capture");
  });

  it("confirms an edited selection as the edit leaves it; Escape before the release drops the Enter", async () => {
    // The same edit of the open panel's selection (a press on it and a move), without and with Enter.
    const edit = async (controller: OverlayController, enter: boolean) => {
      await drag(controller, [1, 1], [15, 11]);
      controller.pointerDown({ x: 8, y: 6 });
      controller.pointerMove({ x: 10, y: 9 });
      await settle();
      if (enter) controller.keyDown("Enter");
      controller.pointerUp({ x: 11, y: 10 }); // the release goes further than the last move seen
      await settle();
    };
    const plain = await loaded("gif");
    await edit(plain, false);
    const edited = plain.getState().selection;
    expect(edited).not.toEqual({ x: 1, y: 1, width: 14, height: 10 });
    expect(names()).not.toContain("complete_gif_capture");
    const controller = await loaded("gif");
    await edit(controller, true);
    expect(bridge.callsOf("complete_gif_capture").map((c) => c.args.rect)).toEqual([toDeviceRect(edited!, 1.5)]);

    const cancelled = await loaded("gif");
    cancelled.pointerDown({ x: 1, y: 1 });
    cancelled.keyDown("Enter");
    cancelled.keyDown("Escape");
    cancelled.pointerUp({ x: 15, y: 11 });
    await settle();
    expect(bridge.callsOf("complete_gif_capture")).toHaveLength(1);
  });
});

describe("colour and mode", () => {
  it("C is ignored until the bitmap is drawn, then picks the frozen pixel in lower case", async () => {
    session();
    const early = new OverlayController(env(7));
    early.pointerMove({ x: 4, y: 4 });
    await settle();
    early.keyDown("c");
    expect(names()).not.toContain("pick_color");

    const controller = await loaded("window");
    controller.pointerMove({ x: 10, y: 3 });
    await settle();
    controller.keyDown("C");
    await settle();
    // CSS (10, 3) at 150 % is device (15, 5) (4.5 rounds up): (120, 60, 200).
    expect(bridge.callsOf("pick_color").map((c) => c.args)).toEqual([{ hex: "783cc8" }]);

    // C right after a move, before the frame that tracks it: the pixel under the pointer now, not before.
    const quick = await loaded("window");
    quick.pointerMove({ x: 10, y: 3 });
    await settle();
    quick.pointerMove({ x: 2, y: 6 });
    quick.keyDown("c");
    await settle();
    // CSS (2, 6) at 150 % is device (3, 9): (24, 108, 200).
    expect(bridge.callsOf("pick_color").map((c) => c.args).at(-1)).toEqual({ hex: "186cc8" });
  });

  it("a mode button emits to every overlay and applies on the echo; without the event, locally", async () => {
    const controller = await loaded();
    await controller.start();
    await controller.chooseMode("gif");
    expect(bridge.callsOf("plugin:event|emit").map((c) => c.args)).toEqual([{ event: "capture-set-mode", payload: "gif" }]);
    expect(controller.getState().mode).toBe("area");
    await settle();
    expect(controller.getState().mode).toBe("gif");

    bridge.setReply("plugin:event|emit", { error: "event bus down" });
    await controller.chooseMode("scroll");
    expect(controller.getState().mode).toBe("scroll");
    bridge.emit("capture-set-mode", "teleport");
    expect(controller.getState().mode).toBe("scroll");
  });

  it("capture-reset reloads the new session", async () => {
    const controller = await loaded("area");
    await controller.start();
    await settle();
    session("scroll");
    bridge.emit("capture-reset");
    expect(controller.getState().loaded).toBe(false);
    await settle();
    await settle();
    expect(controller.getState()).toMatchObject({ mode: "scroll", loaded: true });
  });
});
