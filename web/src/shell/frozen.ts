// The frozen screen handed to an overlay page through shared memory (docs/bridge.md): the native side sends
// it to the page's web process ahead of the page's call, and the web process extension defines
// window.__morvaneReadFrozenScreen, which answers a block of it: the page reads the pixels it shows and
// never copies the screen. Without the extension (or for another monitor) there is nothing to read and the
// page calls the bridge.
// window.__morvaneFrozenScreenDrawn tells the window that the page's picture shows the frozen screen: until
// then the window shows its backdrop alone, dimmed.
import { traceStep } from "./trace";

declare global {
  interface Window {
    __morvaneReadFrozenScreen?: (
      monitorId: number,
      screenWidth: number,
      screenHeight: number,
      x: number,
      y: number,
      width: number,
      height: number,
    ) => ArrayBuffer | null;
    __morvaneFrozenScreenDrawn?: () => void;
    __morvaneStandbyDrawn?: () => void;
  }
}

/** Reads a block inside the screen: RGBA rows top to bottom, or null when the screen is gone. */
export type FrozenBlockReader = (x: number, y: number, width: number, height: number) => Uint8ClampedArray | null;

/**
 * A reader of this monitor's frozen screen of this size when it was handed over to this page; null
 * otherwise (no extension, another monitor or size).
 */
export function frozenScreenReader(monitorId: number, width: number, height: number): FrozenBlockReader | null {
  const read = window.__morvaneReadFrozenScreen;
  if (typeof read !== "function") return null;
  const reader: FrozenBlockReader = (x, y, w, h) => {
    const buffer = read(monitorId, width, height, x, y, w, h);
    return buffer instanceof ArrayBuffer && buffer.byteLength === w * h * 4 ? new Uint8ClampedArray(buffer) : null;
  };
  return reader(0, 0, 1, 1) !== null ? reader : null;
}

/**
 * The window paints the frozen screen under this page itself (window.__MORVANE__.backdrop): the page
 * shows it by being transparent and lays only its dimming and marks over it.
 */
export function windowPaintsFrozenScreen(): boolean {
  return window.__MORVANE__?.backdrop === true;
}

/** The time of the first animation frame after the page's last reset, once it has come. */
let resetFrameAt: number | null = null;

/**
 * The last frame handed to the window is the page's standby (reportStandbyDrawn), and no capture was drawn
 * since: until the page draws a capture, whatever the window may show of it is the dimming alone.
 */
let standbyHanded = false;

/**
 * The page was reset for a new session. Until a frame drawn after the reset has gone out, the window may
 * still be handed frames of the last session (its selection, undimmed).
 */
export function noteFrozenScreenReset(): void {
  resetFrameAt = null;
  requestAnimationFrame((at) => {
    resetFrameAt ??= at;
  });
}

/**
 * Tells the window that the page shows its frozen screen. A window that paints the frozen screen itself
 * lets the page go at the next frame it is handed after the report, so the report may come as early as
 * the animation frame that draws the page's picture, provided a frame drawn after the reset has already
 * gone out (a frame comes only after the one before it was handed to the window), or when the last frame
 * handed was the page's standby: every frame that can still reach the window then shows this session or
 * the dimming alone. Otherwise it comes one frame later, when the first one has gone out. The page makes
 * sure a frame follows the report: it moves a transparent pixel, which redraws nothing that shows.
 */
export function reportFrozenScreenDrawn(): void {
  if (typeof window.__morvaneFrozenScreenDrawn !== "function") return;
  const fromStandby = standbyHanded;
  standbyHanded = false;
  const report = () => {
    traceStep("drawn reported");
    window.__morvaneFrozenScreenDrawn?.();
    if (windowPaintsFrozenScreen()) nudgeFrame();
  };
  requestAnimationFrame((at) => {
    traceStep("first frame");
    if (windowPaintsFrozenScreen() && (fromStandby || (resetFrameAt !== null && resetFrameAt < at))) report();
    else requestAnimationFrame(report);
  });
}

/** Whether the page's window draws it off the screen until it says it has drawn its standby. */
export function canReportStandby(): boolean {
  return typeof window.__morvaneStandbyDrawn === "function";
}

/**
 * A page in standby (made ahead, waiting for its first session, or back after one) has drawn: its window
 * was mapped off the screen so that this frame is made now rather than on the next capture, and may go.
 * The report comes one frame after the first, which has then been handed to the window.
 */
export function reportStandbyDrawn(): void {
  if (typeof window.__morvaneStandbyDrawn !== "function") return;
  requestAnimationFrame(() =>
    requestAnimationFrame(() => {
      standbyHanded = true;
      window.__morvaneStandbyDrawn?.();
    }),
  );
}

/** The page draws something other than its standby (a rehearsal) before its next report. */
export function noteStandbyLeft(): void {
  standbyHanded = false;
}

let tick: HTMLElement | null = null;

function nudgeFrame(): void {
  if (tick === null || !tick.isConnected) {
    tick = document.createElement("div");
    tick.setAttribute("aria-hidden", "true");
    tick.style.cssText = "position:fixed;top:0;left:0;width:1px;height:1px;pointer-events:none;background:transparent";
    document.body.appendChild(tick);
  }
  tick.style.left = tick.style.left === "0px" ? "1px" : "0px";
}
