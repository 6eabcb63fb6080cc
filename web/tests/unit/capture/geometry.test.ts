// @vitest-environment node
import { describe, expect, it } from "vitest";
import type { SelectionConstraint } from "../../../src/pages/capture/constraint";
import {
  clampToViewport,
  intersectViewport,
  isClick,
  rectFromPoints,
  scaleOf,
  toDeviceRect,
} from "../../../src/pages/capture/geometry";

const free: SelectionConstraint = { kind: "free" };
const r169: SelectionConstraint = { kind: "ratio", rw: 16, rh: 9 };
const r916: SelectionConstraint = { kind: "ratio", rw: 9, rh: 16 };
const fhd: SelectionConstraint = { kind: "fixed", w: 1920, h: 1080 };
const square: SelectionConstraint = { kind: "fixed", w: 1080, h: 1080 };
const vp = { width: 1280, height: 720 };

describe("rectFromPoints", () => {
  it.each([
    ["free, down-right", free, [10, 10], [110, 60], 1, { x: 10, y: 10, width: 100, height: 50 }],
    ["free, up-left is normalised", free, [110, 60], [10, 10], 1, { x: 10, y: 10, width: 100, height: 50 }],
    ["free is not clamped", free, [1200, 700], [1400, 800], 1, { x: 1200, y: 700, width: 200, height: 100 }],
    ["16:9, 100 right and 20 down: width leads", r169, [100, 100], [200, 120], 1, { x: 100, y: 100, width: 100, height: 56.25 }],
    ["16:9 up-left: bottom-right corner at the press", r169, [300, 300], [200, 280], 1, { x: 200, y: 243.75, width: 100, height: 56.25 }],
    ["16:9, height leads", r169, [0, 0], [10, 90], 1, { x: 0, y: 0, width: 160, height: 90 }],
    ["16:9 at the bottom edge is moved inside", r169, [100, 700], [260, 710], 1, { x: 100, y: 630, width: 160, height: 90 }],
    // 9:16 across 800 px wants 1422 px of height: both sides shrink by 720/1422.2, the ratio stays.
    ["9:16 taller than the viewport keeps its ratio", r916, [0, 0], [800, 10], 1, { x: 0, y: 0, width: 405, height: 720 }],
    ["fixed is centred on the pointer, press ignored", fhd, [0, 0], [640, 360], 2, { x: 160, y: 90, width: 960, height: 540 }],
    ["fixed near the corner is moved inside", fhd, [0, 0], [1270, 710], 2, { x: 320, y: 180, width: 960, height: 540 }],
    ["fixed 1920×1080 at 150 % covers a 1280×720 viewport", fhd, [5, 5], [900, 100], 1.5, { x: 0, y: 0, width: 1280, height: 720 }],
    ["fixed taller than the viewport is cut to it", square, [0, 0], [640, 360], 1, { x: 100, y: 0, width: 1080, height: 720 }],
  ] as const)("%s", (_name, constraint, [sx, sy], [ex, ey], scale, expected) => {
    const rect = rectFromPoints({ x: sx, y: sy }, { x: ex, y: ey }, constraint, vp, scale);
    expect(rect.x).toBeCloseTo(expected.x, 6);
    expect(rect.y).toBeCloseTo(expected.y, 6);
    expect(rect.width).toBeCloseTo(expected.width, 0);
    expect(rect.height).toBeCloseTo(expected.height, 6);
    if (constraint.kind === "ratio") expect(rect.width / rect.height).toBeCloseTo(constraint.rw / constraint.rh, 9);
  });

  it("a press without movement is a click in free and ratio modes, never under a fixed size", () => {
    const at = { x: 50, y: 50 };
    expect(isClick(rectFromPoints(at, at, free, vp, 1))).toBe(true);
    expect(isClick(rectFromPoints(at, at, r169, vp, 1))).toBe(true);
    expect(isClick(rectFromPoints(at, at, fhd, vp, 1.5))).toBe(false);
  });
});

describe("clicks, clamps and device pixels", () => {
  it.each([
    [{ width: 3, height: 50 }, true],
    [{ width: 50, height: 3.9 }, true],
    [{ width: 4, height: 4 }, false],
  ])("%o is a click: %s", (size, click) => {
    expect(isClick({ x: 0, y: 0, ...size })).toBe(click);
  });

  it.each([
    [1.5, { x: 10, y: 10, width: 100, height: 50 }, { x: 15, y: 15, width: 150, height: 75 }],
    [1, { x: 10.4, y: 10.5, width: 99.6, height: 0.4 }, { x: 10, y: 11, width: 100, height: 0 }],
    // Each component rounds on its own: width is not right − left.
    [1.25, { x: 1.2, y: 0, width: 1.2, height: 853.6 }, { x: 2, y: 0, width: 2, height: 1067 }],
    [1.5, { x: 0, y: 0, width: 1280, height: 720 }, { x: 0, y: 0, width: 1920, height: 1080 }],
  ])("at %s, %o is %o", (scale, rect, device) => {
    expect(toDeviceRect(rect, scale)).toEqual(device);
  });

  it.each([
    [1.5, 1.5],
    [0, 1],
    [-2, 1],
    [undefined, 1],
    [Number.NaN, 1],
  ])("scale factor %s is used as %s", (given, used) => {
    expect(scaleOf(given)).toBe(used);
  });

  it("clamps to the viewport and intersects with it", () => {
    expect(clampToViewport({ x: -20, y: 700, width: 2000, height: 100 }, vp)).toEqual({ x: 0, y: 620, width: 1280, height: 100 });
    expect(intersectViewport({ x: -50, y: 600, width: 300, height: 300 }, vp)).toEqual({ x: 0, y: 600, width: 250, height: 120 });
    expect(intersectViewport({ x: 1280, y: 0, width: 10, height: 10 }, vp)).toBeNull();
  });
});
