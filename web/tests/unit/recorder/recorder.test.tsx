// The recorder toolbar with fake timers: countdown, elapsed time, the warning before the limit, keys and
// the one stop command per recording.
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import { limitWarning, readRecorderParams, statusText } from "../../../src/pages/recorder/rules";
import { installFakeBridge, type FakeBridge } from "../bridge";

describe("recorder address", () => {
  const toolbar = { role: "toolbar", standby: false, delayMs: 0, mic: false, sys: false };
  it.each([
    ["", { ...toolbar, kind: "gif", maxSeconds: 60 }],
    ["?role=border", { ...toolbar, role: "border", kind: "gif", maxSeconds: 60 }],
    ["?delay=3000&max=60", { ...toolbar, kind: "gif", delayMs: 3000, maxSeconds: 60 }],
    ["?kind=video&delay=0&mic=1&sys=0&max=7200", { ...toolbar, kind: "video", mic: true, maxSeconds: 7200 }],
    ["?kind=video&delay=x&max=", { ...toolbar, kind: "video", maxSeconds: 7200 }],
    ["?kind=VIDEO&role=Border&delay=-5&mic=true", { ...toolbar, kind: "gif", maxSeconds: 60 }],
    ["?kind=video&standby=1", { ...toolbar, kind: "video", standby: true, maxSeconds: 7200 }],
    ["?kind=gif&standby=true", { ...toolbar, kind: "gif", maxSeconds: 60 }],
  ])("%s", (search, expected) => {
    expect(readRecorderParams(search)).toEqual(expected);
  });
});

describe("toolbar texts", () => {
  const base = { counting: false, secondsLeft: 0, elapsed: 0, saving: false };
  it.each([
    [{ ...base, counting: true, secondsLeft: 3 }, "Starting in 3…"],
    [{ ...base, counting: true, secondsLeft: 0 }, "Starting in 1…"],
    [{ ...base, elapsed: 0 }, "REC 00:00"],
    [{ ...base, elapsed: 75 }, "REC 01:15"],
    [{ ...base, elapsed: 7199 }, "REC 119:59"],
    [{ ...base, elapsed: 12, saving: true }, "Saving…"],
    [{ ...base, counting: true, secondsLeft: 2, saving: true }, "Saving…"],
  ])("%o reads %s", (state, text) => {
    expect(statusText(state)).toBe(text);
  });

  it.each([
    [49, null],
    [50, 10],
    [59, 1],
    [60, 0],
    [75, 0],
  ])("a 60 s recording at %s s warns %s", (elapsed, left) => {
    expect(limitWarning({ ...base, elapsed }, 60)).toBe(left);
  });
  it("never warns while counting or saving", () => {
    expect(limitWarning({ ...base, elapsed: 55, saving: true }, 60)).toBeNull();
    expect(limitWarning({ ...base, elapsed: 55, counting: true }, 60)).toBeNull();
  });
});

describe("RecorderPage toolbar", { timeout: 30_000 }, () => {
  let bridge: FakeBridge;
  let container: HTMLElement;
  let root: Root;

  async function mount(search: string) {
    vi.useFakeTimers();
    vi.resetModules();
    window.history.replaceState(null, "", `/recorder.html${search}`);
    const page = await import("../../../src/pages/recorder/RecorderPage");
    bridge = installFakeBridge({
      label: "gif-controls",
      commands: { stop_gif_recording: { reply: null }, stop_video_recording: { reply: null } },
    });
    container = document.createElement("div");
    document.body.appendChild(container);
    root = createRoot(container);
    await act(async () => root.render(<page.RecorderPage />));
    await advance(0);
  }

  afterEach(() => {
    act(() => root.unmount());
    container.remove();
    vi.useRealTimers();
  });

  async function advance(ms: number) {
    await act(() => vi.advanceTimersByTimeAsync(ms));
  }
  const q = (id: string) => container.querySelector<HTMLElement>(`[data-testid="${id}"]`);
  const status = () => q("recorder-status")!.textContent;
  const stopButton = () => container.querySelector<HTMLButtonElement>('[title="Stop and save GIF"]');
  const cancelButton = () => container.querySelector<HTMLButtonElement>('[aria-label="Cancel recording"]')!;
  const key = (k: string) => {
    const e = new KeyboardEvent("keydown", { key: k, cancelable: true });
    act(() => {
      window.dispatchEvent(e);
    });
    return e.defaultPrevented;
  };
  const stops = (name = "stop_gif_recording") => bridge.callsOf(name).map((c) => c.args);

  it("counts 3, 2, 1 and holds 1 until the started event, then records from 00:00", async () => {
    await mount("?delay=3000&max=60");
    expect(status()).toBe("Starting in 3…");
    expect(stopButton()).toBeNull();
    await advance(1000);
    expect(status()).toBe("Starting in 2…");
    await advance(1000);
    expect(status()).toBe("Starting in 1…");
    await advance(1400);
    expect(status()).toBe("Starting in 1…");
    act(() => bridge.emit("gif-recording-started", null));
    await advance(0);
    expect(status()).toBe("REC 00:00");
    expect(stopButton()).not.toBeNull();
    await advance(1000);
    expect(status()).toBe("REC 00:01");
    await advance(64_000);
    expect(status()).toBe("REC 01:05");
  });

  it("ends a countdown without a started event 1.5 s after its delay", async () => {
    await mount("?delay=2000&max=60");
    await advance(3499);
    expect(status()).toBe("Starting in 1…");
    await advance(1);
    expect(status()).toBe("REC 00:00");
  });

  it("ignores another kind's started event", async () => {
    await mount("?delay=2000&max=60");
    act(() => bridge.emit("video-recording-started", null));
    await advance(0);
    expect(status()).toBe("Starting in 2…");
  });

  it("warns from 50 s of a 60 s recording, counting down to 0 and staying there", async () => {
    await mount("?delay=0&max=60");
    expect(status()).toBe("REC 00:00");
    await advance(49_600);
    expect(q("recorder-warning")).toBeNull();
    await advance(500);
    expect(q("recorder-warning")!.textContent).toBe("max in 10s");
    expect(q("recorder-warning")!.title).toBe("Recording will stop automatically at the maximum length");
    await advance(10_000);
    expect(q("recorder-warning")!.textContent).toBe("max in 0s");
    await advance(5_000);
    expect(q("recorder-warning")!.textContent).toBe("max in 0s");
  });

  it("sends one stop however often Stop is pressed, then shows Saving… with both buttons disabled", async () => {
    await mount("?delay=0&max=60");
    act(() => stopButton()!.click());
    act(() => stopButton()!.click());
    expect(key("Enter")).toBe(true);
    act(() => cancelButton().click());
    await advance(0);
    expect(stops()).toEqual([{ save: true }]);
    expect(status()).toBe("Saving…");
    expect(stopButton()!.disabled).toBe(true);
    expect(cancelButton().disabled).toBe(true);
    expect(cancelButton().style.opacity).toBe("0.6");
    expect(q("recorder-warning")).toBeNull();
  });

  it("stays saving when the stop command fails", async () => {
    await mount("?delay=0&max=60");
    bridge.setReply("stop_gif_recording", { error: "boom" });
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    act(() => cancelButton().click());
    await advance(0);
    act(() => cancelButton().click());
    await advance(0);
    expect(stops()).toEqual([{ save: false }]);
    expect(status()).toBe("Saving…");
    error.mockRestore();
  });

  it("takes Escape as cancel during the countdown and ignores Enter and Space until it ends", async () => {
    await mount("?delay=3000&max=60");
    expect(key("Enter")).toBe(true);
    expect(key(" ")).toBe(true);
    await advance(0);
    expect(stops()).toEqual([]);
    expect(key("Escape")).toBe(true);
    await advance(0);
    expect(stops()).toEqual([{ save: false }]);
    expect(status()).toBe("Saving…");
  });

  it("stops a started recording with Space", async () => {
    await mount("?delay=0&max=60");
    expect(key(" ")).toBe(true);
    await advance(0);
    expect(stops()).toEqual([{ save: true }]);
  });

  it("shows a video's meters only after its countdown and only for the enabled tracks", async () => {
    await mount("?kind=video&delay=1000&mic=1&sys=0&max=7200");
    expect(q("recorder-meters")!.children.length).toBe(0);
    act(() => bridge.emit("video-recording-started", null));
    await advance(0);
    const meters = [...container.querySelectorAll<HTMLElement>(".ss-meter")];
    expect(meters.map((m) => m.textContent)).toEqual(["🎤"]);
    expect(meters[0].querySelectorAll("[data-state]").length).toBe(10);
    act(() => bridge.emit("audio-level", { channel: "mic", rms: 0.1, peak: 0 }));
    act(() => bridge.emit("audio-level", { channel: "system", rms: 1, peak: 1 }));
    await advance(0);
    expect(meters[0].querySelectorAll('[data-state="lit"]').length).toBe(6);
    expect(container.querySelector('[title="Stop and save video"]')).not.toBeNull();
    act(() => container.querySelector<HTMLButtonElement>('[title="Stop and save video"]')!.click());
    await advance(0);
    expect(stops("stop_video_recording")).toEqual([{ save: true }]);
    expect(stops()).toEqual([]);
  });

  it("never shows meters on a GIF toolbar", async () => {
    await mount("?delay=0&mic=1&sys=1&max=60");
    expect(container.querySelectorAll(".ss-meter").length).toBe(0);
  });

  it("made ahead, draws nothing and reports standby until a recording is handed to it, then draws that one", async () => {
    await mount("?kind=video&standby=1");
    expect(q("recorder-toolbar")).toBeNull();
    expect(bridge.callsOf("plugin:window|standby").length).toBe(1);
    // Drawn in the same turn as the event: the native side shows the window right after it.
    act(() => bridge.emit("recorder-open", { query: "kind=video&delay=0&mic=1&sys=0&max=7200" }));
    expect(status()).toBe("REC 00:00");
    expect([...container.querySelectorAll(".ss-meter")].map((m) => m.textContent)).toEqual(["🎤"]);
    act(() => container.querySelector<HTMLButtonElement>('[title="Stop and save video"]')!.click());
    await advance(0);
    expect(status()).toBe("Saving…");
    // Its windows close: the page, hidden, drops the toolbar (its timers and meters) until the next one.
    act(() => bridge.emit("recorder-close", null));
    expect(q("recorder-toolbar")).toBeNull();
    // A later recording handed to the same page starts from its own state, not the last one's.
    act(() => bridge.emit("recorder-open", { query: "kind=video&delay=3000&mic=0&sys=0&max=7200" }));
    expect(status()).toBe("Starting in 3…");
    expect(container.querySelectorAll(".ss-meter").length).toBe(0);
    expect(stops("stop_video_recording")).toEqual([{ save: true }]);
  });
});
