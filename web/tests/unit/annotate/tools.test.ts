// @vitest-environment node
import { describe, expect, it } from "vitest";
import { cropFromBox, moveCrop, resizeCrop } from "../../../src/pages/annotate/tools/crop";
import { keyAction, type KeyInput } from "../../../src/pages/annotate/tools/keymap";
import { beginLive, finishLive, moveLive } from "../../../src/pages/annotate/tools/liveShape";

const region = { x: 0, y: 0, width: 1000, height: 800 };

describe("crop", () => {
  it.each([
    ["a drawn box rounded to whole pixels", { x: 100.37, y: 49.6, width: 300.2, height: 250.5 }, { x: 100, y: 50, width: 301, height: 250 }],
    ["a box past the region's edge kept inside", { x: 900, y: 700, width: 300, height: 300 }, { x: 900, y: 700, width: 100, height: 100 }],
    ["a 0 x 50 box widened to 1 pixel", { x: 10, y: 10, width: 0, height: 50 }, { x: 10, y: 10, width: 1, height: 50 }],
    ["a zero-width box on the far edge kept 1 pixel inside", { x: 1000, y: 10, width: 0, height: 50 }, { x: 999, y: 10, width: 1, height: 50 }],
  ])("%s", (_, box, out) => expect(cropFromBox(box, region)).toEqual(out));

  it("moves inside the region", () => {
    const c = { x: 100, y: 100, width: 200, height: 100 };
    expect(moveCrop(c, 50.4, -20.6, region)).toEqual({ x: 150, y: 79, width: 200, height: 100 });
    expect(moveCrop(c, 5000, -5000, region)).toEqual({ x: 800, y: 0, width: 200, height: 100 });
  });

  it.each([
    ["nw", -50, -50, { x: 0, y: 0, width: 300, height: 200 }],
    ["e", 50, 0, { x: 100, y: 100, width: 8, height: 100 }],
    ["w", 500, 0, { x: 292, y: 100, width: 8, height: 100 }],
    ["n", 0, 400, { x: 100, y: 192, width: 200, height: 8 }],
    ["se", 2000, 2000, { x: 100, y: 100, width: 900, height: 700 }],
    ["s", 0, 250.6, { x: 100, y: 100, width: 200, height: 151 }],
  ] as const)("the %s handle to (%f, %f)", (handle, x, y, out) =>
    expect(resizeCrop({ x: 100, y: 100, width: 200, height: 100 }, handle, x, y, region)).toEqual(out),
  );
});

describe("live shapes", () => {
  const style = { color: "#FF3B30", strokeWidth: 4, filled: false, sizeScale: 1 };
  const drawn = (tool: any, pts: number[][], shift = false) => {
    let l = beginLive(tool, pts[0][0], pts[0][1], shift);
    for (const [x, y] of pts.slice(1)) l = moveLive(l, x, y, shift);
    return finishLive(l, style);
  };

  it("adds nothing for a click or a drag below 3 pixels both ways, but a 2 x 50 rectangle", () => {
    expect(drawn("rect", [[10, 10]])).toBeNull();
    expect(drawn("rect", [[10, 10], [12, 12]])).toBeNull();
    const r = drawn("rect", [[10, 10], [12, 60]]);
    expect(r?.kind === "add" && [r.annotation.type, (r.annotation as any).width, (r.annotation as any).height]).toEqual(["rect", 2, 50]);
    expect(drawn("pencil", [[10, 10]])).toBeNull();
    expect(drawn("crop", [[10, 10], [11, 11]])).toBeNull();
  });

  it("stores a 3-point pencil stroke as drawn and smooths 4 points into 16", () => {
    const three = drawn("pencil", [[0, 0], [5, 5], [10, 0]]);
    expect(three?.kind === "add" && (three.annotation as any).points).toEqual([0, 0, 5, 5, 10, 0]);
    const four = drawn("pencil", [[0, 0], [5, 5], [10, 0], [15, 5]]);
    expect(four?.kind === "add" && (four.annotation as any).points.length).toBe(32);
    const hl = drawn("highlighter", [[0, 0], [5, 5], [10, 0], [15, 5]]);
    expect(hl?.kind === "add" && (hl.annotation as any).points.length).toBe(16);
  });

  it("snaps a Shift-drawn arrow and fills a box when the toggle is on", () => {
    const a = drawn("arrow", [[0, 0], [100, 40]], true);
    const pts = a?.kind === "add" ? (a.annotation as any).points : [];
    expect(pts[2]).toBeCloseTo(107.7, 1);
    expect(pts[3]).toBeCloseTo(0, 9);
    const filled = finishLive(moveLive(beginLive("ellipse", 0, 0, false), 20, 10, false), { ...style, filled: true });
    expect(filled?.kind === "add" && (filled.annotation as any).fill).toBe("#FF3B30");
    const blur = drawn("blur", [[0, 0], [30, 20]]);
    expect(blur?.kind === "add" && blur.annotation).toEqual({ id: expect.any(String), type: "blur", x: 0, y: 0, width: 30, height: 20 });
  });
});

describe("keys", () => {
  const ctx = { hasSelection: false, pendingCrop: false, cropDragging: false, liveShape: false, popoverOpen: false };
  const key = (k: string, o: Partial<KeyInput> = {}): KeyInput => ({ key: k, code: "", ctrlKey: false, altKey: false, shiftKey: false, ...o });
  it.each([
    ["Ctrl+Z", key("z", { ctrlKey: true }), ctx, { kind: "undo" }],
    ["Ctrl+Shift+Z", key("Z", { ctrlKey: true, shiftKey: true }), ctx, { kind: "redo" }],
    ["Ctrl+Y", key("y", { ctrlKey: true }), ctx, { kind: "redo" }],
    ["Ctrl+S", key("s", { ctrlKey: true }), ctx, { kind: "done" }],
    ["Ctrl+C", key("c", { ctrlKey: true }), ctx, { kind: "copy" }],
    ["Ctrl+Z on a Cyrillic layout", key("я", { ctrlKey: true, code: "KeyZ" }), ctx, { kind: "undo" }],
    ["R on a Cyrillic layout", key("к", { code: "KeyR" }), ctx, { kind: "tool", tool: "rect" }],
    ["upper-case O", key("O", { shiftKey: true }), ctx, { kind: "tool", tool: "ellipse" }],
    ["Alt+R", key("r", { altKey: true }), ctx, null],
    ["Shift+Right with a selection", key("ArrowRight", { shiftKey: true }), { ...ctx, hasSelection: true }, { kind: "nudge", dx: 10, dy: 0 }],
    ["Up with a selection", key("ArrowUp"), { ...ctx, hasSelection: true }, { kind: "nudge", dx: 0, dy: -1 }],
    ["an arrow key without a selection", key("ArrowLeft"), ctx, null],
    ["Enter with a pending crop", key("Enter"), { ...ctx, pendingCrop: true }, { kind: "applyCrop" }],
    ["Enter without one", key("Enter"), ctx, null],
    ["Enter while the crop is drawn", key("Enter"), { ...ctx, cropDragging: true, liveShape: true }, { kind: "applyCropAtRelease" }],
    ["Enter while the pending crop is moved", key("Enter"), { ...ctx, cropDragging: true, pendingCrop: true }, { kind: "applyCropAtRelease" }],
    ["Escape with a pop-over and a crop", key("Escape"), { ...ctx, popoverOpen: true, pendingCrop: true }, { kind: "closePopover" }],
    ["Escape with a crop and a live shape", key("Escape"), { ...ctx, pendingCrop: true, liveShape: true }, { kind: "discardCrop" }],
    ["Escape with a live shape", key("Escape"), { ...ctx, liveShape: true }, { kind: "dropLive" }],
    ["Escape", key("Escape"), ctx, { kind: "clearSelection" }],
    ["Backspace", key("Backspace"), ctx, { kind: "delete" }],
    ["Q", key("q"), ctx, null],
  ])("%s", (_, e, c, out) => expect(keyAction(e, c)).toEqual(out));
});
