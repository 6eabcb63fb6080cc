// @vitest-environment node
import { describe, expect, it } from "vitest";
import { magnifierPosition, panelPosition, sheetOpensAbove, sizeLabelPosition } from "../../../src/pages/capture/placement";

const vp = { width: 1280, height: 720 };

describe("magnifier", () => {
  it.each([
    ["right and below", { x: 100, y: 100 }, { x: 124, y: 124 }],
    ["last x that stays right (x + 144 = width)", { x: 1136, y: 100 }, { x: 1160, y: 124 }],
    ["left past it", { x: 1137, y: 100 }, { x: 993, y: 124 }],
    ["last y that stays below (y + 170 = height)", { x: 100, y: 550 }, { x: 124, y: 574 }],
    ["above past it", { x: 100, y: 551 }, { x: 124, y: 381 }],
  ])("%s", (_name, pointer, at) => {
    expect(magnifierPosition(pointer, vp)).toEqual(at);
  });
});

describe("size label", () => {
  it.each([
    [{ x: 10, y: 28, width: 50, height: 50 }, { x: 10, y: 0 }],
    [{ x: 10, y: 27, width: 50, height: 50 }, { x: 10, y: 35 }],
    [{ x: 0, y: 0, width: 50, height: 50 }, { x: 0, y: 8 }],
  ])("for %o at %o", (rect, at) => {
    expect(sizeLabelPosition(rect)).toEqual(at);
  });
});

describe("option bar and sheet", () => {
  it.each([
    ["below when it fits", { x: 400, y: 100, width: 200, height: 100 }, { centerX: 500, top: 212 }],
    ["below ending exactly 8 above the bottom", { x: 400, y: 500, width: 200, height: 156 }, { centerX: 500, top: 668 }],
    ["above when it does not", { x: 400, y: 500, width: 200, height: 157 }, { centerX: 500, top: 444 }],
    ["at least 8 from the top", { x: 400, y: 0, width: 200, height: 720 }, { centerX: 500, top: 8 }],
    ["centre kept 248 from the left", { x: 0, y: 100, width: 100, height: 100 }, { centerX: 248, top: 212 }],
    ["and from the right", { x: 1200, y: 100, width: 80, height: 100 }, { centerX: 1032, top: 212 }],
  ])("%s", (_name, selection, at) => {
    expect(panelPosition(selection, vp)).toEqual(at);
  });

  it("opens the sheet above when 44 + 330 below the bar's top would pass the bottom margin", () => {
    expect(sheetOpensAbove(338, vp)).toBe(false);
    expect(sheetOpensAbove(339, vp)).toBe(true);
  });
});
