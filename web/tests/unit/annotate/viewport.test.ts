// @vitest-environment node
import { describe, expect, it } from "vitest";
import { applyWheel, effectiveScale, fitScale, placement, screenToImage, zoomAbout, type View } from "../../../src/pages/annotate/viewport/viewport";

const container = { width: 1100, height: 700 };
const region = { x: 0, y: 0, width: 2000, height: 1000 };
const start: View = { zoom: 1, panX: 0, panY: 0 };

describe("fit and scale", () => {
  it.each([
    [{ width: 1100, height: 700 }, { width: 800, height: 600 }, 1],
    [{ width: 1100, height: 700 }, { width: 2000, height: 1000 }, 0.522],
    [{ width: 1100, height: 700 }, { width: 1000, height: 2000 }, 0.322],
    [{ width: 40, height: 40 }, { width: 800, height: 600 }, 0.01],
  ])("fits %o around %o at %f", (c, r, f) => expect(fitScale(c, r)).toBeCloseTo(f, 3));

  it.each([
    [0.5, 1, 0.5],
    [0.5, 20, 8],
    [2, 8, 8],
    [0.5, 0.01, 0.05],
  ])("fit %f at zoom %f is scale %f", (fit, z, s) => expect(effectiveScale(fit, z)).toBeCloseTo(s, 9));

  it("centres the region and maps screen points into it, clamped", () => {
    const p = placement(container, { x: 100, y: 50, width: 400, height: 300 }, start);
    expect([p.scale, p.stageX, p.stageY]).toEqual([1, 250, 150]);
    expect(screenToImage(450, 250, p, { x: 100, y: 50, width: 400, height: 300 })).toEqual([200, 100]);
    expect(screenToImage(0, 9999, p, { x: 100, y: 50, width: 400, height: 300 })).toEqual([100, 350]);
  });
});

describe("zoom about a point", () => {
  const imageAt = (v: View, sx: number, sy: number) => {
    const p = placement(container, region, v);
    return [(sx - p.stageX) / p.scale, (sy - p.stageY) / p.scale];
  };

  it("keeps the image point under the pointer", () => {
    let v = start;
    const before = imageAt(v, 300, 200);
    for (let i = 0; i < 5; i++) v = zoomAbout(v, 1.12, 300, 200, container, region);
    const after = imageAt(v, 300, 200);
    expect(after[0]).toBeCloseTo(before[0], 9);
    expect(after[1]).toBeCloseTo(before[1], 9);
  });

  it("stops at zoom 8 and 0.1 and changes nothing at a limit", () => {
    let v = start;
    for (let i = 0; i < 60; i++) v = zoomAbout(v, 1.12, 500, 300, container, region);
    expect(v.zoom).toBe(8);
    expect(zoomAbout(v, 1.12, 10, 10, container, region)).toBe(v);
    for (let i = 0; i < 100; i++) v = zoomAbout(v, 1 / 1.12, 500, 300, container, region);
    expect(v.zoom).toBe(0.1);
  });

  it("never shows more than 8 screen pixels per image pixel", () => {
    const small = { x: 0, y: 0, width: 100, height: 100 };
    const v = { zoom: 8, panX: 0, panY: 0 };
    expect(placement(container, small, v).scale).toBe(8);
  });
});

describe("wheel", () => {
  const wheel = (o: Partial<Parameters<typeof applyWheel>[1]>) => ({ deltaX: 0, deltaY: 0, deltaMode: 0, ctrlKey: false, metaKey: false, shiftKey: false, ...o });
  it.each([
    ["pans by the negated deltas", wheel({ deltaX: 5, deltaY: 30 }), { zoom: 1, panX: -5, panY: -30 }],
    ["pans sideways with Shift", wheel({ deltaY: 30, shiftKey: true }), { zoom: 1, panX: -30, panY: 0 }],
    ["takes the horizontal delta an engine made of a Shift+wheel", wheel({ deltaX: 30, shiftKey: true }), { zoom: 1, panX: -30, panY: 0 }],
    ["counts lines as 16 pixels", wheel({ deltaY: 2, deltaMode: 1 }), { zoom: 1, panX: 0, panY: -32 }],
  ])("%s", (_, e, out) => expect(applyWheel(start, e, 0, 0, container, region)).toEqual(out));

  it("zooms by 1.12 with Ctrl or Meta, in for negative deltas", () => {
    expect(applyWheel(start, wheel({ deltaY: -100, ctrlKey: true }), 550, 350, container, region).zoom).toBeCloseTo(1.12, 9);
    expect(applyWheel(start, wheel({ deltaY: 100, metaKey: true }), 550, 350, container, region).zoom).toBeCloseTo(1 / 1.12, 9);
  });
});
