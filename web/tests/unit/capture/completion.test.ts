import { describe, expect, it } from "vitest";
import { planCompletion, type CompletionSnapshot } from "../../../src/pages/capture/completion";
import { GIF_DEFAULTS, VIDEO_DEFAULTS } from "../../../src/pages/capture/options";

const rect = { x: 10, y: 10, width: 100, height: 50 };
const device = { x: 15, y: 15, width: 150, height: 75 };
const window = { id: 4242, title: "Editor", x: 0, y: 0, width: 300, height: 200 };
const base: CompletionSnapshot = { mode: "area", monitorId: 7, scale: 1.5, followed: null, gif: GIF_DEFAULTS, video: VIDEO_DEFAULTS };

describe("planCompletion", () => {
  it.each([
    ["area", null, { command: "complete_area_capture", monitorId: 7, rect: device }],
    ["window", null, { command: "complete_area_capture", monitorId: 7, rect: device }],
    ["ocr", null, { command: "complete_ocr_capture", monitorId: 7, rect: device }],
    ["scroll", null, { command: "complete_scroll_capture", monitorId: 7, rect: device }],
    ["gif", null, { command: "complete_gif_capture", monitorId: 7, rect: device, gif: GIF_DEFAULTS }],
    [
      "video",
      null,
      { command: "complete_video_capture", monitorId: 7, rect: device, video: { ...VIDEO_DEFAULTS, captureMode: "region", windowId: null } },
    ],
    [
      "video",
      window,
      { command: "complete_video_capture", monitorId: 7, rect: device, video: { ...VIDEO_DEFAULTS, captureMode: "window", windowId: 4242 } },
    ],
  ] as const)("%s (following %o)", (mode, followed, plan) => {
    expect(planCompletion({ ...base, mode, followed }, rect)).toEqual(plan);
  });

  it("a stored window choice does not leak into a region recording", () => {
    const video = { ...VIDEO_DEFAULTS, captureMode: "window", windowId: 9 };
    expect(planCompletion({ ...base, mode: "video", video }, rect)).toMatchObject({ video: { captureMode: "region", windowId: null } });
  });

  it.each([
    [{ x: 5, y: 5, width: 0.3, height: 40 }, 1],
    [{ x: 5, y: 5, width: 40, height: 0.2 }, 2],
  ])("cancels instead of sending %o at scale %s", (small, scale) => {
    expect(planCompletion({ ...base, scale }, small)).toEqual({ command: "cancel_capture" });
  });
});
