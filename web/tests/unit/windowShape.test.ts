import { describe, expect, it } from "vitest";
import { cornerRadius } from "../../src/shell/windowShape";

describe("cornerRadius", () => {
  it.each([
    ["a length", "12px", 280, 200, 12],
    ["no rounding", "0px", 280, 200, 0],
    ["a circle's half", "50%", 40, 40, 20],
    ["a percentage of each side, the smaller taken", "10%", 200, 50, 5],
    ["an elliptical corner takes its smaller half", "8px 4px", 100, 100, 4],
    ["more than half the shorter side gives a pill", "999px", 260, 52, 26],
    ["empty", "", 100, 100, 0],
    ["not a length", "auto", 100, 100, 0],
    ["negative", "-4px", 100, 100, 0],
  ])("%s: %s on %d x %d is %d", (_name, value, width, height, expected) => {
    expect(cornerRadius(value, width, height)).toBeCloseTo(expected, 6);
  });
});
