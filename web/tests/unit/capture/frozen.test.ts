// @vitest-environment node
import { describe, expect, it } from "vitest";
import { colorAt, displayHex, frozenImage, hexDigits } from "../../../src/pages/capture/frozen";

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

  it("writes the colour lower-case for pick_color and upper-case with # for the magnifier", () => {
    expect(hexDigits({ r: 255, g: 10, b: 0xab })).toBe("ff0aab");
    expect(displayHex({ r: 255, g: 10, b: 0xab })).toBe("#FF0AAB");
  });
});
