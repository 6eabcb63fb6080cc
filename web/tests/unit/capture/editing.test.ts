// @vitest-environment node
import { describe, expect, it } from "vitest";
import { editTargetAt, handleCursor, moveRect, resizeRect, withTypedSize } from "../../../src/pages/capture/editing";

const vp = { width: 1000, height: 800 };
const sel = { x: 100, y: 100, width: 200, height: 100 };

describe("handles", () => {
  it.each([
    [{ x: 100, y: 100 }, { kind: "resize", handle: "nw" }, "nwse-resize"],
    [{ x: 308, y: 92 }, { kind: "resize", handle: "ne" }, "nesw-resize"],
    [{ x: 200, y: 205 }, { kind: "resize", handle: "s" }, "ns-resize"],
    [{ x: 94, y: 150 }, { kind: "resize", handle: "w" }, "ew-resize"],
    [{ x: 309, y: 200 }, null, null],
    [{ x: 150, y: 130 }, { kind: "move" }, "move"],
    [{ x: 50, y: 50 }, null, null],
  ])("a press at %o %o", (point, target, cursor) => {
    const found = editTargetAt(sel, point);
    expect(found).toEqual(target);
    expect(handleCursor(found)).toBe(cursor);
  });

  it("on a small rectangle the corner wins over the edge midpoint", () => {
    expect(editTargetAt({ x: 0, y: 0, width: 10, height: 10 }, { x: 4, y: 1 })).toEqual({ kind: "resize", handle: "nw" });
  });
});

describe("moving and resizing", () => {
  it.each([
    [50, 20, { x: 150, y: 120 }],
    [-500, -500, { x: 0, y: 0 }],
    [900, 900, { x: 800, y: 700 }],
  ])("moving by %s, %s stays inside", (dx, dy, at) => {
    expect(moveRect(sel, dx, dy, vp)).toEqual({ ...sel, ...at });
  });

  it.each([
    ["se grows", "se", 50, 30, { x: 100, y: 100, width: 250, height: 130 }],
    ["e stops 10 px from the left edge", "e", -500, 0, { x: 100, y: 100, width: 10, height: 100 }],
    ["nw stops at the viewport", "nw", -500, -500, { x: 0, y: 0, width: 300, height: 200 }],
    ["n stops 10 px above the bottom", "n", 0, 400, { x: 100, y: 190, width: 200, height: 10 }],
    ["se stops at the viewport", "se", 2000, 2000, { x: 100, y: 100, width: 900, height: 700 }],
    ["w moves only the left edge", "w", 30, 80, { x: 130, y: 100, width: 170, height: 100 }],
  ] as const)("%s", (_name, handle, dx, dy, rect) => {
    expect(resizeRect(sel, handle, dx, dy, vp)).toEqual(rect);
  });
});

describe("typed sizes (device pixels)", () => {
  it.each([
    ["width at 200 %", "width", 300, 2, sel, { ...sel, width: 150 }],
    ["below 10 changes nothing", "width", 9, 1, sel, null],
    ["clipped to what fits", "width", 5000, 1, sel, { ...sel, width: 900 }],
    ["height clipped", "height", 5000, 1, sel, { ...sel, height: 700 }],
    ["x below 0 becomes 0", "width", 100, 1, { ...sel, x: -20 }, { ...sel, x: 0, width: 100 }],
    ["at the right edge at least 1", "width", 100, 1, { ...sel, x: 1000 }, { ...sel, x: 1000, width: 1 }],
  ] as const)("%s", (_name, side, device, scale, rect, expected) => {
    expect(withTypedSize(rect, side, device, scale, vp)).toEqual(expected);
  });
});
