// Tells the native side which parts of the window the page draws: each element marked with
// data-window-shape, as its box in the window with its corner radius. Without a compositing manager the
// window then shows only those, and the desktop around them (the see-through rest would be painted black);
// with one the report changes nothing.
import { invoke } from "./ipc";
import { traceStep } from "./trace";

export const SHAPE_ATTRIBUTE = "data-window-shape";

/** A rounded rectangle in CSS pixels of the window. */
export interface ShapeRect {
  x: number;
  y: number;
  width: number;
  height: number;
  radius: number;
}

/**
 * The radius of a corner from its computed value ("12px", "50%", or "8px 4px" for an elliptical corner,
 * whose smaller half is taken; a percentage is of the width across and of the height down), clamped to
 * half the shorter side as CSS does.
 */
export function cornerRadius(value: string, width: number, height: number): number {
  const parts = value.trim().split(/\s+/);
  const across = parts[0] ?? "";
  const down = parts[1] ?? across;
  const length = (part: string, side: number) => {
    const n = parseFloat(part);
    if (!Number.isFinite(n) || n < 0) return 0;
    return part.endsWith("%") ? (n / 100) * side : n;
  };
  const r = Math.min(length(across, width), length(down, height));
  return Math.max(0, Math.min(r, width / 2, height / 2));
}

const round2 = (n: number) => Math.round(n * 100) / 100;

/** The boxes of the marked elements as they show now (transforms included); empty ones are left out. */
export function shapeOf(root: ParentNode): ShapeRect[] {
  const rects: ShapeRect[] = [];
  for (const el of Array.from(root.querySelectorAll<HTMLElement>(`[${SHAPE_ATTRIBUTE}]`))) {
    const box = el.getBoundingClientRect();
    if (!(box.width > 0 && box.height > 0)) continue;
    const style = getComputedStyle(el);
    if (style.visibility === "hidden" || style.display === "none") continue;
    // The element's own radius, scaled as a transform scales its box.
    const scale = el.offsetWidth > 0 ? box.width / el.offsetWidth : 1;
    const radius = cornerRadius(style.borderTopLeftRadius, el.offsetWidth || box.width, el.offsetHeight || box.height) * scale;
    rects.push({ x: round2(box.left), y: round2(box.top), width: round2(box.width), height: round2(box.height), radius: round2(radius) });
  }
  return rects;
}

let clearShape: (() => Promise<void>) | null = null;

/**
 * The window shows nothing from now until the page's next shape goes out, for a page whose picture is
 * taken away while its window is off the screen (where no frame may come to carry the empty shape).
 * Resolves once the native side has it.
 */
export function clearWindowShape(): Promise<void> {
  return clearShape ? clearShape() : Promise.resolve();
}

/** Frames in a row without a change before the watch rests until the next change of the page. */
const STEADY_FRAMES = 12;
/** The longest wait for the next sample when no frame comes. */
const FALLBACK_MS = 50;

export type ShapeSender = (rects: ShapeRect[]) => Promise<unknown>;

const sendToNative: ShapeSender = (rects) => invoke("plugin:window|set_shape", { rects });

/**
 * Keeps the native side told of the page's shape: after every change of the document, a transition or an
 * animation, and a resize, the shape is read each frame until it holds still (so a sliding card is followed).
 * One report is under way at a time, so they arrive in order. Returns the function that stops it.
 */
export function watchWindowShape(send: ShapeSender = sendToNative): () => void {
  let sent = "[]";
  let latest = sent;
  let inFlight = false;
  // Counts the clearings (clearWindowShape): a shape read before one never goes out after it.
  let epoch = 0;
  let chain: Promise<unknown> = Promise.resolve();
  let frame = 0;
  let timer: ReturnType<typeof setTimeout> | undefined;
  let steady = 0;
  let stopped = false;

  // A shape goes out once the frame that draws it has been rendered (the second frame after it was read):
  // a shape ahead of the page would show pixels not drawn yet, black without a compositing manager.
  const flush = () => {
    if (inFlight || latest === sent || stopped) return;
    const key = latest;
    const readIn = epoch;
    inFlight = true;
    requestAnimationFrame(() =>
      requestAnimationFrame(() => {
        if (stopped) return;
        if (readIn !== epoch) {
          inFlight = false;
          flush();
          return;
        }
        traceStep("window shape sent");
        chain = chain
          .then(() => send(JSON.parse(key) as ShapeRect[]))
          .catch((err) => console.error(`window shape: ${String(err)}`))
          .finally(() => {
            if (readIn === epoch) sent = key;
            inFlight = false;
            flush();
          });
      }),
    );
  };

  // Frames, and a timer beside them: a window that shows nothing yet (before the first report) may get no
  // frames at all.
  const next = () => {
    frame = requestAnimationFrame(sample);
    timer = setTimeout(sample, FALLBACK_MS);
  };
  const sample = () => {
    cancelAnimationFrame(frame);
    clearTimeout(timer);
    frame = 0;
    timer = undefined;
    const key = JSON.stringify(shapeOf(document));
    if (key !== latest) {
      latest = key;
      steady = 0;
      flush();
    } else {
      steady += 1;
    }
    if (steady < STEADY_FRAMES && !stopped) next();
  };

  const wake = () => {
    steady = 0;
    if (frame === 0 && timer === undefined && !stopped) next();
  };

  const observer = new MutationObserver(wake);
  observer.observe(document.documentElement, { subtree: true, childList: true, attributes: true, characterData: true });
  const events = ["transitionrun", "transitionend", "animationstart", "animationend"] as const;
  for (const name of events) document.addEventListener(name, wake, true);
  window.addEventListener("resize", wake);
  document.fonts?.addEventListener("loadingdone", wake);
  wake();

  clearShape = () => {
    epoch += 1;
    latest = "[]";
    sent = "[]";
    const cleared = (chain = chain
      .then(() => send([]))
      .catch((err) => console.error(`window shape: ${String(err)}`)));
    wake();
    return cleared.then(() => undefined);
  };

  return () => {
    clearShape = null;
    stopped = true;
    observer.disconnect();
    for (const name of events) document.removeEventListener(name, wake, true);
    window.removeEventListener("resize", wake);
    document.fonts?.removeEventListener("loadingdone", wake);
    if (frame !== 0) cancelAnimationFrame(frame);
    clearTimeout(timer);
  };
}
