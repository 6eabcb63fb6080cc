import { afterEach, beforeEach, describe, expect, it } from "vitest";
import * as commands from "../../src/shared/commands";
import { installFakeBridge, type FakeBridge } from "./bridge";
import { frozenScreenReader } from "../../src/shell";

const rect = { x: 1, y: 2, width: 300, height: 200 };
const videoRecord = {
  fps: 30,
  cursor: false,
  delayMs: 3000,
  scalePct: 50,
  container: "mp4",
  codec: "auto",
  bitrateKbps: 0,
  crf: 23,
  micEnabled: true,
  systemEnabled: false,
  micDevice: "alsa_input.usb",
  captureMode: "window",
  windowId: 77,
};

// Every wrapper with the command it invokes and the arguments object it must send.
const cases: Array<[string, () => Promise<unknown>, string, Record<string, unknown>]> = [
  ["openSettings", () => commands.openSettings(), "open_settings", {}],
  ["getQaoConfig", () => commands.getQaoConfig(), "get_qao_config", {}],
  ["applyShortcuts", () => commands.applyShortcuts(), "apply_shortcuts", {}],
  ["startAudioMonitor", () => commands.startAudioMonitor(true, false, null), "start_audio_monitor", { mic: true, system: false, micDevice: null }],
  ["stopAudioMonitor", () => commands.stopAudioMonitor(), "stop_audio_monitor", {}],
  ["listAudioDevices", () => commands.listAudioDevices(), "list_audio_devices", {}],
  ["stopVideoRecording", () => commands.stopVideoRecording(false), "stop_video_recording", { save: false }],
  ["pinCapture", () => commands.pinCapture("/c/a.png"), "pin_capture", { path: "/c/a.png" }],
  ["openAnnotate", () => commands.openAnnotate("/c/a.png"), "open_annotate", { path: "/c/a.png" }],
  ["revealCapture", () => commands.revealCapture("/c/a.png"), "reveal_capture", { path: "/c/a.png" }],
  ["deleteCapture", () => commands.deleteCapture("/c/a.png"), "delete_capture", { path: "/c/a.png" }],
  ["saveCaptureAs", () => commands.saveCaptureAs("/c/a.png", "/d/b.png"), "save_capture_as", { src: "/c/a.png", dest: "/d/b.png" }],
  ["copyCapture", () => commands.copyCapture("/c/a.png"), "copy_capture", { path: "/c/a.png" }],
  ["getLastCapture", () => commands.getLastCapture(), "get_last_capture", {}],
  ["pickColor", () => commands.pickColor("#FF8800"), "pick_color", { hex: "#FF8800" }],
  ["cancelCapture", () => commands.cancelCapture(), "cancel_capture", {}],
  ["completeAreaCapture", () => commands.completeAreaCapture(3, rect), "complete_area_capture", { monitorId: 3, rect }],
  ["getCaptureBitmap", () => commands.getCaptureBitmap(3), "get_capture_bitmap", { monitorId: 3 }],
  ["getCaptureSession", () => commands.getCaptureSession(), "get_capture_session", {}],
  ["startFullscreenCapture", () => commands.startFullscreenCapture(), "start_fullscreen_capture", {}],
  ["startAreaCapture", () => commands.startAreaCapture(), "start_area_capture", {}],
  [
    "completeVideoCapture",
    () => commands.completeVideoCapture(3, rect, videoRecord),
    "complete_video_capture",
    {
      monitorId: 3,
      rect,
      opts: {
        fps: 30,
        captureCursor: false,
        delayMs: 3000,
        scalePct: 50,
        container: "mp4",
        codec: "auto",
        bitrateKbps: 0,
        crf: 23,
        micEnabled: true,
        systemEnabled: false,
        micDevice: "alsa_input.usb",
        captureMode: "window",
        windowId: 77,
      },
    },
  ],
  ["startVideoCapture", () => commands.startVideoCapture(), "start_video_capture", {}],
  ["stopScrollCapture", () => commands.stopScrollCapture(true), "stop_scroll_capture", { save: true }],
  ["completeScrollCapture", () => commands.completeScrollCapture(3, rect), "complete_scroll_capture", { monitorId: 3, rect }],
  ["startScrollCapture", () => commands.startScrollCapture(), "start_scroll_capture", {}],
  ["stopGifRecording", () => commands.stopGifRecording(true), "stop_gif_recording", { save: true }],
  [
    "completeGifCapture",
    () => commands.completeGifCapture(3, rect, { fps: 15, cursor: true, delayMs: 0, scalePct: 100 }),
    "complete_gif_capture",
    { monitorId: 3, rect, fps: 15, cursor: true, delayMs: 0, scalePct: 100 },
  ],
  ["startGifCapture", () => commands.startGifCapture(), "start_gif_capture", {}],
  ["getOcrImage", () => commands.getOcrImage(), "get_ocr_image", {}],
  ["completeOcrCapture", () => commands.completeOcrCapture(3, rect), "complete_ocr_capture", { monitorId: 3, rect }],
  ["startOcrCapture", () => commands.startOcrCapture(), "start_ocr_capture", {}],
  ["openBackground", () => commands.openBackground("/c/a.png"), "open_background", { path: "/c/a.png" }],
  ["openCapture", () => commands.openCapture("/c/a.png"), "open_capture", { path: "/c/a.png" }],
  ["historyStorage", () => commands.historyStorage(), "history_storage", {}],
  ["historyClear", () => commands.historyClear(), "history_clear", {}],
  ["historyDeleteMany", () => commands.historyDeleteMany([4, 9]), "history_delete_many", { ids: [4, 9] }],
  ["historyDelete", () => commands.historyDelete(4), "history_delete", { id: 4 }],
  ["historyList", () => commands.historyList({ captureType: "gif", from: "2026-01-01T00:00:00+01:00" }), "history_list", { captureType: "gif", from: "2026-01-01T00:00:00+01:00", to: null }],
  ["copyImageB64", () => commands.copyImageB64("iVBO"), "copy_image_b64", { dataB64: "iVBO" }],
  ["readProject", () => commands.readProject("/c/a.png"), "read_project", { capturePath: "/c/a.png" }],
  ["saveProject", () => commands.saveProject("/c/a.png", "e30="), "save_project", { capturePath: "/c/a.png", dataB64: "e30=" }],
  ["overwriteCapture", () => commands.overwriteCapture("/c/a.png", "iVBO"), "overwrite_capture", { path: "/c/a.png", dataB64: "iVBO" }],
  ["saveBinaryFile", () => commands.saveBinaryFile("/d/x.png", "iVBO"), "save_binary_file", { dest: "/d/x.png", dataB64: "iVBO" }],
  ["readImageDataUrl", () => commands.readImageDataUrl("/c/a.png"), "read_image_data_url", { path: "/c/a.png" }],
];

describe("command wrappers", () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    bridge = installFakeBridge({ commands: Object.fromEntries(cases.map(([, , name]) => [name, { reply: null }])) });
  });

  it("cover the 45 page commands: all of the router's names but close_all_pins, history_prune", () => {
    const exported = Object.entries(commands).filter(([, v]) => typeof v === "function").map(([k]) => k);
    expect(exported.sort()).toEqual(cases.map(([wrapper]) => wrapper).sort());
    const names = cases.map(([, , name]) => name);
    expect(new Set(names).size).toBe(45);
    expect(names).not.toContain("close_all_pins");
    expect(names).not.toContain("history_prune");
  });

  it.each(cases)("%s sends its arguments exactly", async (_wrapper, call, name, args) => {
    await call();
    expect(bridge.calls).toHaveLength(1);
    expect(bridge.calls[0].name).toBe(name);
    // Compare the JSON the native side receives, key order included.
    expect(JSON.stringify(bridge.calls[0].args)).toBe(JSON.stringify(args));
  });

  it("historyList sends null for every filter member the record lacks", async () => {
    await commands.historyList({});
    await commands.historyList({ to: "2026-02-01T00:00:00+01:00" });
    expect(bridge.calls.map((c) => c.args)).toEqual([
      { captureType: null, from: null, to: null },
      { captureType: null, from: null, to: "2026-02-01T00:00:00+01:00" },
    ]);
  });

  it("completeVideoCapture leaves absent optional options absent", async () => {
    const { micEnabled, systemEnabled, micDevice, captureMode, windowId, ...required } = videoRecord;
    await commands.completeVideoCapture(1, rect, required);
    expect(bridge.calls[0].args.opts).toEqual({
      fps: 30, captureCursor: false, delayMs: 3000, scalePct: 50, container: "mp4", codec: "auto", bitrateKbps: 0, crf: 23,
    });
  });

  it("return the reply and reject with the native text", async () => {
    bridge.setReply("history_storage", { reply: { bytes: 1024, count: 2 } });
    bridge.setReply("get_last_capture", { error: "no capture yet" });
    bridge.setReply("get_capture_bitmap", { bytes: [9, 8, 7, 6] });
    await expect(commands.historyStorage()).resolves.toEqual({ bytes: 1024, count: 2 });
    await expect(commands.getLastCapture()).rejects.toBe("no capture yet");
    expect([...new Uint8Array(await commands.getCaptureBitmap(1))]).toEqual([9, 8, 7, 6]);
  });

  describe("the frozen screen handed over in shared memory", () => {
    afterEach(() => {
      delete window.__morvaneReadFrozenScreen;
    });

    it("reads blocks of its own monitor and size, and has no reader otherwise", () => {
      const asked: number[][] = [];
      window.__morvaneReadFrozenScreen = (...args) => {
        asked.push(args);
        const [monitorId, width, height, , , w, h] = args;
        if (monitorId !== 5 || width !== 30 || height !== 20) return null;
        return new Uint8Array(w * h * 4).fill(monitorId).buffer;
      };
      const read = frozenScreenReader(5, 30, 20);
      expect([...(read?.(2, 3, 1, 2) ?? [])]).toEqual(new Array(8).fill(5));
      expect(frozenScreenReader(2, 30, 20)).toBeNull();
      expect(frozenScreenReader(5, 31, 20)).toBeNull();
      expect(asked).toEqual([
        [5, 30, 20, 0, 0, 1, 1],
        [5, 30, 20, 2, 3, 1, 2],
        [2, 30, 20, 0, 0, 1, 1],
        [5, 31, 20, 0, 0, 1, 1],
      ]);
      expect(bridge.calls).toEqual([]);
    });

    it.each([
      ["no extension", undefined],
      ["an answer that is not an ArrayBuffer", () => "pixels" as unknown as ArrayBuffer],
      ["a buffer of another length", () => new ArrayBuffer(3)],
    ])("has no reader with %s", (_name, read) => {
      window.__morvaneReadFrozenScreen = read;
      expect(frozenScreenReader(1, 30, 20)).toBeNull();
    });
  });
});
