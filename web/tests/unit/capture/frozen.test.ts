// @vitest-environment node
import { describe, expect, it } from "vitest";
import { colorAt, displayHex, frozenImage, frozenPixels, hexDigits } from "../../../src/pages/capture/frozen";

// 4 × 3 device pixels; pixel (x, y) = (x * 60, y * 100, 7).
function image() {
  const bytes = new Uint8Array(4 * 3 * 4);
  for (let y = 0; y < 3; y++)
    for (let x = 0; x < 4; x++) bytes.set([x * 60, y * 100, 7, 255], (y * 4 + x) * 4);
  return frozenImage(bytes.buffer, 4, 3);
}

describe("the frozen image", () => {
  it("refuses a bitmap of another size", () => {
    expect(() => frozenImage(new ArrayBuffer(47), 4, 3)).toThrow("bitmap has 47 bytes, expected 48 for 4×3");
  });

  it.each([
    ["CSS (1, 1) at 150 % is device (2, 2)", { x: 1, y: 1 }, 1.5, { r: 120, g: 200, b: 7 }],
    ["halves round up", { x: 0.5, y: 0.49 }, 1, { r: 60, g: 0, b: 7 }],
    ["clamped right and below", { x: 50, y: 50 }, 1, { r: 180, g: 200, b: 7 }],
    ["clamped left and above", { x: -3, y: -1 }, 2, { r: 0, g: 0, b: 7 }],
  ])("%s", (_name, point, scale, color) => {
    expect(colorAt(image(), point, scale)).toEqual(color);
  });

  // Red channel of each pixel of a block: x * 60 + y, or 0 outside the image.
  const reds = (block: Uint8ClampedArray) => [...block].filter((_v, i) => i % 4 === 0);
  const asked: number[][] = [];
  const read = frozenPixels(4, 3, (x, y, w, h) => {
    asked.push([x, y, w, h]);
    const out = new Uint8ClampedArray(w * h * 4);
    for (let row = 0; row < h; row++) for (let column = 0; column < w; column++) out[(row * w + column) * 4] = (x + column) * 60 + y + row;
    return out;
  });

  it.each([
    ["inside", [1, 1, 2, 2], [1, 1, 2, 2], [61, 121, 62, 122]],
    ["over the top-left corner", [-1, -1, 2, 2], [0, 0, 1, 1], [0, 0, 0, 0]],
    ["over the bottom-right corner", [3, 2, 2, 2], [3, 2, 1, 1], [182, 0, 0, 0]],
    ["wider than the image", [-1, 0, 6, 1], [0, 0, 4, 1], [0, 0, 60, 120, 180, 0]],
    ["wholly outside", [4, 0, 2, 1], null, [0, 0]],
  ])("reads a block %s and asks only for the part inside", (_name, [x, y, w, h], inside, expected) => {
    asked.length = 0;
    expect(reds(read.block(x, y, w, h))).toEqual(expected);
    expect(asked).toEqual(inside === null ? [] : [inside]);
  });

  it("reads the same blocks from the bridge's whole image", () => {
    expect([...image().block(2, 1, 2, 2)]).toEqual([120, 100, 7, 255, 180, 100, 7, 255, 120, 200, 7, 255, 180, 200, 7, 255]);
    expect([...image().block(-1, 2, 2, 1)]).toEqual([0, 0, 0, 0, 0, 200, 7, 255]);
  });

  it("writes the colour lower-case for pick_color and upper-case with # for the magnifier", () => {
    expect(hexDigits({ r: 255, g: 10, b: 0xab })).toBe("ff0aab");
    expect(displayHex({ r: 255, g: 10, b: 0xab })).toBe("#FF0AAB");
  });
});
