// @vitest-environment node
import { describe, expect, it } from "vitest";
import type { MonitorInfo } from "../../../src/shared/types";
import { toOverlayWindows, windowAt } from "../../../src/pages/capture/windows";

// A 150 % monitor left of the primary: 2880 × 1620 device pixels, 1920 × 1080 CSS pixels.
const left: MonitorInfo = { id: 2, x: -2880, y: 0, width: 2880, height: 1620, scaleFactor: 1.5, isPrimary: false };
const win = (id: number, x: number, y: number, width: number, height: number, title = `w${id}`) => ({ id, title, x, y, width, height });

describe("toOverlayWindows", () => {
  it("converts to CSS pixels of the monitor and keeps only windows that overlap it strictly", () => {
    const windows = toOverlayWindows(
      [
        win(1, -2880 + 150, 300, 600, 450),
        win(2, 0, 0, 800, 600), // starts exactly at the right edge: out
        win(3, -2880 - 600, 0, 600, 400), // ends exactly at the left edge: out
        win(4, -2000, 1620, 400, 400), // starts exactly at the bottom: out
        win(5, -3000, -100, 300, 300), // hangs over the top-left corner: in
      ],
      left,
      1.5,
    );
    expect(windows).toEqual([
      { id: 1, title: "w1", x: 100, y: 200, width: 400, height: 300 },
      { id: 5, title: "w5", x: -80, y: -200 / 3, width: 200, height: 200 },
    ]);
  });
});

describe("windowAt", () => {
  const front = { id: 1, title: "big", x: 0, y: 0, width: 800, height: 600 };
  const behind = { id: 2, title: "small", x: 100, y: 100, width: 200, height: 150 };
  const twin = { id: 3, title: "twin", x: 100, y: 100, width: 150, height: 200 };

  it.each([
    ["the smaller wins although it lies behind", [front, behind], { x: 150, y: 150 }, 2],
    ["equal areas go to the front one", [front, twin, behind], { x: 150, y: 150 }, 3],
    ["edges are included", [behind], { x: 300, y: 250 }, 2],
    ["outside the small one only the big one", [front, behind], { x: 50, y: 50 }, 1],
    ["no window there", [behind], { x: 301, y: 50 }, null],
  ])("%s", (_name, windows, point, id) => {
    expect(windowAt(windows, point)?.id ?? null).toBe(id);
  });
});
