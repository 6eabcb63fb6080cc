// @vitest-environment node
// The pin's rules: the opacity range, the unlock corner, and the corner watcher of a locked pin.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CornerPoller, CORNER_POLL_MS } from "../../../src/pages/pin/cornerPoller";
import { clampOpacity, inUnlockCorner, unlockCornerSide, type CornerReading } from "../../../src/pages/pin/rules";

describe("opacity", () => {
  it.each([
    [100, 100],
    [20, 20],
    [19, 20],
    [0, 20],
    [-5, 20],
    [55.4, 55],
    [55.5, 56],
    [140, 100],
    [Number.NaN, 100],
  ])("%s becomes %s", (value, expected) => {
    expect(clampOpacity(value)).toBe(expected);
  });
});

describe("unlock corner", () => {
  it.each([
    [1, 44],
    [1.5, 66],
    [1.25, 55],
    [2, 88],
    [0, 44],
    [-1, 44],
  ])("at scale %s is %s physical pixels", (scale, side) => {
    expect(unlockCornerSide(scale)).toBe(side);
  });

  // A 400 x 200 window at (100, 50), scale 1.5: the corner spans x 434..500 and y 50..116.
  const at = (x: number, y: number): CornerReading => ({
    cursor: { x, y },
    position: { x: 100, y: 50 },
    size: { width: 400, height: 200 },
    scale: 1.5,
  });
  it.each([
    [434, 50, true],
    [500, 116, true],
    [470, 80, true],
    [433, 80, false],
    [501, 80, false],
    [470, 49, false],
    [470, 117, false],
    [120, 60, false],
  ])("cursor at (%s, %s) in the corner: %s", (x, y, inside) => {
    expect(inUnlockCorner(at(x, y))).toBe(inside);
  });
});

describe("corner watcher", () => {
  const window = { position: { x: 0, y: 0 }, size: { width: 300, height: 200 }, scale: 1 };
  const IN = { x: 290, y: 10 };
  const OUT = { x: 100, y: 100 };
  let cursor: { x: number; y: number };
  let sent: boolean[];
  let read: () => Promise<CornerReading>;
  let poller: CornerPoller;

  beforeEach(() => {
    vi.useFakeTimers();
    cursor = OUT;
    sent = [];
    read = () => Promise.resolve({ ...window, cursor });
    poller = new CornerPoller({
      read: () => read(),
      setClickThrough: (on) => {
        sent.push(on);
        return Promise.reject("the shell failed");
      },
    });
  });
  afterEach(() => {
    poller.stop();
    vi.useRealTimers();
  });
  const ticks = (n: number) => vi.advanceTimersByTimeAsync(n * CORNER_POLL_MS);

  it("sends a click-through state only when the cursor enters or leaves the corner, failures or not", async () => {
    poller.start();
    await ticks(3);
    expect(sent).toEqual([]);
    cursor = IN;
    await ticks(3);
    expect(sent).toEqual([false]);
    cursor = OUT;
    await ticks(2);
    cursor = IN;
    await ticks(1);
    expect(sent).toEqual([false, true, false]);
    // Locking again starts from click-through on.
    poller.start();
    await ticks(2);
    expect(sent).toEqual([false, true, false, false]);
  });

  it("drops a reading that answers after the pin was unlocked, and stops polling", async () => {
    let answer: (r: CornerReading) => void = () => {};
    let reads = 0;
    read = () => {
      reads++;
      return new Promise((ok) => (answer = ok));
    };
    cursor = IN;
    poller.start();
    await ticks(1);
    expect(reads).toBe(1);
    poller.stop();
    answer({ ...window, cursor: IN });
    await ticks(5);
    expect(sent).toEqual([]);
    expect(reads).toBe(1);
    expect(poller.running).toBe(false);
  });

  it("goes on after a failed reading", async () => {
    let fail = true;
    read = () => (fail ? Promise.reject("no cursor") : Promise.resolve({ ...window, cursor: IN }));
    poller.start();
    await ticks(2);
    fail = false;
    await ticks(1);
    expect(sent).toEqual([false]);
  });
});
