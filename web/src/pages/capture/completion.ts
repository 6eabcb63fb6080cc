// What a confirmed selection sends: the rectangle in device pixels and the completing command of the mode.
import * as commands from "../../shared/commands";
import type { DeviceRect, GifOptions } from "../../shared/types";
import { toDeviceRect } from "./geometry";
import type { VideoOptions } from "./options";
import type { Mode, OverlayWindow, Rect } from "./types";

/** Everything a completion needs, taken before the page resets. */
export interface CompletionSnapshot {
  mode: Mode;
  monitorId: number;
  scale: number;
  followed: OverlayWindow | null;
  gif: GifOptions;
  video: VideoOptions;
}

export type CompletionPlan =
  | { command: "cancel_capture" }
  | { command: "complete_area_capture" | "complete_ocr_capture" | "complete_scroll_capture"; monitorId: number; rect: DeviceRect }
  | { command: "complete_gif_capture"; monitorId: number; rect: DeviceRect; gif: GifOptions }
  | { command: "complete_video_capture"; monitorId: number; rect: DeviceRect; video: VideoOptions };

export function planCompletion(snapshot: CompletionSnapshot, rect: Rect): CompletionPlan {
  const device = toDeviceRect(rect, snapshot.scale);
  // A rectangle under one device pixel is never sent.
  if (device.width < 1 || device.height < 1) return { command: "cancel_capture" };
  const { monitorId } = snapshot;
  switch (snapshot.mode) {
    case "ocr":
      return { command: "complete_ocr_capture", monitorId, rect: device };
    case "scroll":
      return { command: "complete_scroll_capture", monitorId, rect: device };
    case "gif":
      return { command: "complete_gif_capture", monitorId, rect: device, gif: { ...snapshot.gif } };
    case "video": {
      const followed = snapshot.followed;
      const video: VideoOptions = {
        ...snapshot.video,
        captureMode: followed ? "window" : "region",
        windowId: followed ? followed.id : null,
      };
      return { command: "complete_video_capture", monitorId, rect: device, video };
    }
    case "area":
    case "window":
      return { command: "complete_area_capture", monitorId, rect: device };
  }
}

export function runCompletion(plan: CompletionPlan): Promise<unknown> {
  switch (plan.command) {
    case "cancel_capture":
      return commands.cancelCapture();
    case "complete_area_capture":
      return commands.completeAreaCapture(plan.monitorId, plan.rect);
    case "complete_ocr_capture":
      return commands.completeOcrCapture(plan.monitorId, plan.rect);
    case "complete_scroll_capture":
      return commands.completeScrollCapture(plan.monitorId, plan.rect);
    case "complete_gif_capture":
      return commands.completeGifCapture(plan.monitorId, plan.rect, plan.gif);
    case "complete_video_capture":
      return commands.completeVideoCapture(plan.monitorId, plan.rect, plan.video);
  }
}
