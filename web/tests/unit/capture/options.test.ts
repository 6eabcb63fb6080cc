import { describe, expect, it } from "vitest";
import { loadGifOptions, loadVideoOptions, nextInCycle, parseBitrate, VIDEO_DEFAULTS } from "../../../src/pages/capture/options";

describe("recording options", () => {
  it("lay stored values over the defaults", () => {
    localStorage.setItem("morvane.gifRecordOptions", JSON.stringify({ fps: 20 }));
    localStorage.setItem("morvane.videoRecordOptions", JSON.stringify({ container: "mp4", micEnabled: true }));
    expect(loadGifOptions()).toEqual({ fps: 20, cursor: true, delayMs: 0, scalePct: 100 });
    expect(loadVideoOptions()).toEqual({ ...VIDEO_DEFAULTS, container: "mp4", micEnabled: true });
  });

  it.each([
    [[0, 3000, 5000], 0, 3000],
    [[0, 3000, 5000], 5000, 0],
    [[100, 75, 50], 50, 100],
    [[100, 75, 50], 60, 100],
  ])("cycle %o goes from %s to %s", (values, current, next) => {
    expect(nextInCycle(values, current)).toBe(next);
  });

  it.each([
    ["", 0],
    ["  ", 0],
    ["2500", 2500],
    ["1499.6", 1500],
    ["-300", 0],
    ["e", 0],
  ])("bitrate %j is stored as %s", (text, kbps) => {
    expect(parseBitrate(text)).toBe(kbps);
  });
});
