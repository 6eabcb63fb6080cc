import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

// Animation frames run by hand: each frame runs the callbacks queued before it, with that frame's time.
let queued: Array<(at: number) => void> = [];
let frame = 0;
function nextFrame(): void {
  frame++;
  const due = queued;
  queued = [];
  for (const callback of due) callback(frame * 16);
}

let reportedAt: number[] = [];

// The report asked for, and the frames that follow it; the frame it was asked in.
function reportThrough(frames: number): number {
  const start = frame;
  reportFrozenScreenDrawn();
  for (let i = 0; i < frames; i++) nextFrame();
  return start;
}
// A fresh module per test: the page's first load has seen no reset.
let noteFrozenScreenReset: () => void;
let reportFrozenScreenDrawn: () => void;
let reportStandbyDrawn: () => void;
let noteStandbyLeft: () => void;

beforeEach(async () => {
  vi.resetModules();
  ({ noteFrozenScreenReset, reportFrozenScreenDrawn, reportStandbyDrawn, noteStandbyLeft } = await import(
    "../../src/shell/frozen"
  ));
  queued = [];
  frame = 0;
  reportedAt = [];
  vi.stubGlobal("requestAnimationFrame", (callback: (at: number) => void) => queued.push(callback));
  window.__morvaneFrozenScreenDrawn = () => reportedAt.push(frame);
  window.__MORVANE__ = { label: "capture-1", backdrop: true };
});

afterEach(() => {
  delete window.__morvaneFrozenScreenDrawn;
  delete window.__morvaneStandbyDrawn;
  delete (window as { __MORVANE__?: unknown }).__MORVANE__;
});

describe("the report that the page shows its frozen screen", () => {
  // Frames between the reset and the report's request; null: no reset since the page loaded.
  it.each([
    ["a frame after the reset has gone out: the frame that draws the page", 1, 1],
    ["several frames after the reset", 3, 1],
    ["the reset in the same frame as the page: one frame later", 0, 2],
    ["no reset seen (the page's first load): one frame later", null, 2],
  ])("%s", (_name, framesSinceReset, reportedInFrame) => {
    // Frames go on before, as they do while the page is shown.
    nextFrame();
    nextFrame();
    if (framesSinceReset !== null) {
      noteFrozenScreenReset();
      for (let i = 0; i < framesSinceReset; i++) nextFrame();
    }
    const start = reportThrough(3);
    expect(reportedAt).toEqual([start + reportedInFrame]);
  });

  // The window last handed the page's standby (drawn off the screen after the last capture): whatever it
  // may show before the page's next frame is the dimming alone.
  it.each([
    ["after the standby was handed: the frame that draws the page", "handed", 1],
    ["a standby still on its way: one frame later", "asked", 2],
    ["a rehearsal drawn since the standby: one frame later", "left", 2],
  ])("%s", (_name, standby, reportedInFrame) => {
    window.__morvaneStandbyDrawn = () => undefined;
    reportStandbyDrawn();
    if (standby !== "asked") {
      nextFrame();
      nextFrame();
    }
    if (standby === "left") noteStandbyLeft();
    noteFrozenScreenReset();
    const start = reportThrough(3);
    expect(reportedAt).toEqual([start + reportedInFrame]);
  });

  it("takes the standby's word once: the capture after it waits as before", () => {
    window.__morvaneStandbyDrawn = () => undefined;
    reportStandbyDrawn();
    nextFrame();
    nextFrame();
    reportThrough(1);
    noteFrozenScreenReset();
    const start = reportThrough(2);
    expect(reportedAt.at(-1)).toBe(start + 2);
  });

  it("waits for a frame after the latest reset, not an earlier one", () => {
    noteFrozenScreenReset();
    nextFrame();
    noteFrozenScreenReset();
    const start = reportThrough(2);
    expect(reportedAt).toEqual([start + 2]);
  });

  it("over a window that does not paint the frozen screen, always one frame later", () => {
    window.__MORVANE__ = { label: "capture-1" };
    noteFrozenScreenReset();
    nextFrame();
    const start = reportThrough(2);
    expect(reportedAt).toEqual([start + 2]);
  });
});
