// @vitest-environment node
import { describe, expect, it } from "vitest";
import {
  constrainBox,
  constrainLine,
  budgetedRatio,
  counterRadiusFor,
  fontSizeFor,
  isLightColor,
  isTiny,
  normaliseRotation,
  redactionParams,
  renumberCounters,
  rulerLabel,
  sizeScaleFor,
  smoothPoints,
  strokeFor,
} from "../../../src/pages/annotate/doc/geometry";
import type { Annotation } from "../../../src/pages/annotate/doc/types";

describe("sizes", () => {
  it.each([
    [800, 600, 1],
    [1920, 1080, 1],
    [3840, 2160, 2],
    [5760, 100, 3],
    [7680, 4320, 3],
  ])("a %i x %i capture has size scale %f", (w, h, k) => expect(sizeScaleFor(w, h)).toBe(k));

  it("derives stroke, font and counter sizes from the step and the scale", () => {
    // 3840 x 2160 at step 4: arrow 8, text 64, counter 34.
    expect([strokeFor(4, 2), fontSizeFor(4, 2), counterRadiusFor(4, 2)]).toEqual([8, 64, 34]);
    expect([2, 4, 6].map((s) => fontSizeFor(s, 1))).toEqual([16, 32, 48]);
    expect([2, 4, 6].map((s) => counterRadiusFor(s, 1))).toEqual([13, 17, 21]);
  });
});

describe("rotation", () => {
  it.each([
    [0, 0],
    [190, -170],
    [-190, 170],
    [540, 180],
    [-180, 180],
    [-179.96, 180],
    [359.94, -0.1],
    [45.04, 45],
    [-720, 0],
  ])("%f degrees normalise to %f", (input, out) => expect(normaliseRotation(input)).toBe(out));
});

describe("Shift constraints", () => {
  it("squares a box towards the pointer, a zero difference counting as positive", () => {
    expect(constrainBox(10, 10, 40, 20, false)).toEqual({ x: 10, y: 10, width: 30, height: 10 });
    expect(constrainBox(10, 10, 40, 20, true)).toEqual({ x: 10, y: 10, width: 30, height: 30 });
    expect(constrainBox(50, 50, 20, 45, true)).toEqual({ x: 20, y: 20, width: 30, height: 30 });
    expect(constrainBox(50, 50, 50, 30, true)).toEqual({ x: 50, y: 30, width: 20, height: 20 });
  });

  it("puts a line's end on the nearest 45-degree ray at the same length", () => {
    const [x, y] = constrainLine(0, 0, 100, 40, true);
    expect(x).toBeCloseTo(107.7, 1);
    expect(y).toBeCloseTo(0, 9);
    const [dx, dy] = constrainLine(0, 0, 50, 60, true);
    expect(dx).toBeCloseTo(dy, 9);
    expect(Math.hypot(dx, dy)).toBeCloseTo(Math.hypot(50, 60), 9);
    expect(constrainLine(0, 0, 100, 40, false)).toEqual([100, 40]);
  });

  it("calls a box tiny only when both sides are below 3", () => {
    expect([isTiny({ width: 2, height: 2 }), isTiny({ width: 2, height: 50 }), isTiny({ width: 3, height: 0 })]).toEqual([true, false, false]);
  });
});

describe("stroke smoothing", () => {
  const pts = (n: number) => Array.from({ length: n * 2 }, (_, i) => i * 10);
  it.each([
    [3, 1, 3],
    [4, 1, 8],
    [4, 2, 16],
    [10, 1, 20],
  ])("%i points after %i passes are %i points", (n, passes, out) => expect(smoothPoints(pts(n), passes).length / 2).toBe(out));

  it("keeps the ends and cuts each corner at a quarter", () => {
    const out = smoothPoints([0, 0, 4, 0, 4, 4, 0, 4], 1);
    expect(out.slice(0, 2)).toEqual([0, 0]);
    expect(out.slice(2, 6)).toEqual([1, 0, 3, 0]);
    expect(out.slice(-2)).toEqual([0, 4]);
  });
});

describe("counters", () => {
  it("numbers counters by document order and gives the next number", () => {
    const c = (id: string, n: number): Annotation => ({ id, type: "counter", x: 0, y: 0, n, color: "#000" });
    const rect: Annotation = { id: "r", type: "rect", x: 0, y: 0, width: 1, height: 1, color: "#000", strokeWidth: 1, fill: null };
    const { annotations, counterNext } = renumberCounters([c("a", 1), rect, c("c", 3), c("d", 7)]);
    expect(annotations.map((a) => (a.type === "counter" ? a.n : a.type))).toEqual([1, "rect", 2, 3]);
    expect(counterNext).toBe(4);
  });
});

describe("redaction strength", () => {
  it.each([
    // width, height, strength, zoom -> ratio, blur radius, pixel size
    [300, 100, undefined, 1, 1, 20, 8],
    [300, 100, undefined, 2, 1, 20, 8],
    [30, 30, undefined, 1, 1, 12, 6],
    [30, 30, 1.5, 1, 1, 18, 9],
    [300, 100, undefined, 0.5, 2, 40, 17],
    [2000, 2000, 1, 0.1, 3, 180, 120],
    [10, 10, 0.5, 1, 1, 6, 4],
  ])("a %i x %i box at strength %s and scale %f", (w, h, k, z, ratio, blur, pixel) =>
    expect(redactionParams(w, h, k, z)).toEqual({ ratio, blurRadius: blur, pixelSize: pixel }),
  );

  it("lowers the cache ratio of a large box to the pixel budget, never raising it", () => {
    expect(budgetedRatio(100, 100, 3)).toBe(3);
    const r = budgetedRatio(8000, 4000, 3);
    expect(8000 * r * 4000 * r).toBeCloseTo(4096 * 4096, 0);
    expect(budgetedRatio(8000, 4000, 3, 1e12)).toBe(3);
  });
});

describe("labels and colours", () => {
  it("labels a ruler with its rounded length", () => {
    expect(rulerLabel([0, 0, 30, 40])).toBe("50 px");
    expect(rulerLabel([0, 0, 0.4, 0])).toBe("0 px");
  });
  it.each([
    ["#FFFFFF", true],
    ["#FFCC00", true],
    ["#FF3B30", false],
    ["#1D1D1F", false],
    ["red", false],
  ])("%s is light: %s", (c, light) => expect(isLightColor(c)).toBe(light));
});
