// The session's windows as this overlay sees them, and the window under a point.
import type { MonitorInfo, WindowInfo } from "../../shared/types";
import { containsPoint } from "./geometry";
import type { OverlayWindow, Point } from "./types";

/** Converts to CSS pixels relative to the monitor and keeps the windows that overlap it (strictly). */
export function toOverlayWindows(windows: WindowInfo[], monitor: MonitorInfo, scale: number): OverlayWindow[] {
  const viewWidth = monitor.width / scale;
  const viewHeight = monitor.height / scale;
  return windows
    .map((w) => ({
      id: w.id,
      title: typeof w.title === "string" ? w.title : "",
      x: (w.x - monitor.x) / scale,
      y: (w.y - monitor.y) / scale,
      width: w.width / scale,
      height: w.height / scale,
    }))
    .filter((w) => w.x + w.width > 0 && w.y + w.height > 0 && w.x < viewWidth && w.y < viewHeight);
}

/**
 * The smallest window containing the point, edges included; of equal areas the earlier one, which lies
 * further in front.
 */
export function windowAt(windows: OverlayWindow[], point: Point): OverlayWindow | null {
  let best: OverlayWindow | null = null;
  for (const w of windows) {
    if (!containsPoint(w, point)) continue;
    if (best === null || w.width * w.height < best.width * best.height) best = w;
  }
  return best;
}
