// @vitest-environment node
import { describe, expect, it } from "vitest";
import { levelFraction, meterSegments } from "../../src/shared/audio/meter";

const lit = (rms: number, count = 13) => meterSegments({ rms, peak: 0 }, count, true).filter((s) => s.state === "lit").length;

describe("AudioMeter scale", () => {
  it.each([
    [0, 0],
    [0.0005, 0],
    [1, 1],
    [2, 1],
    [0.1, 34 / 54],
    [10 ** (-54 / 20), 0],
  ])("level %s fills %s of the bar", (value, fraction) => {
    expect(levelFraction(value)).toBeCloseTo(fraction, 9);
  });

  it.each([
    [0.0005, 13, 0],
    [1, 13, 13],
    [0.1, 13, 8],
    [0.1, 10, 6],
  ])("rms %s lights %s: %s segments", (rms, count, segments) => {
    expect(lit(rms, count)).toBe(segments);
  });

  it("marks the peak segment, colours by position and shows nothing when disabled", () => {
    const segments = meterSegments({ rms: 0, peak: 1 }, 13, true);
    expect(segments.map((s) => s.state).lastIndexOf("peak")).toBe(12);
    expect(segments.filter((s) => s.state !== "off")).toHaveLength(1);
    // Position i / 12: above 0.9 red (11, 12), above 0.72 orange (9, 10), else green.
    expect(segments.map((s) => s.color)).toEqual([
      ...Array(9).fill("#34C759"),
      "#FF9F0A",
      "#FF9F0A",
      "#FF3B30",
      "#FF3B30",
    ]);
    expect(meterSegments({ rms: 1, peak: 1 }, 13, false).every((s) => s.state === "off")).toBe(true);
  });
});
