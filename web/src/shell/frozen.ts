// The frozen screen handed to an overlay page through shared memory (docs/bridge.md): the native side sends
// it to the page's web process ahead of the page's call, and the web process extension defines
// window.__morvaneTakeFrozenScreen, which answers it once as an ArrayBuffer over the mapping. Without the
// extension (or for another monitor) there is nothing to take and the page calls the bridge.
// window.__morvaneFrozenScreenDrawn tells the window that the page's picture shows the frozen screen: until
// then the window shows its backdrop alone, dimmed.
import { traceStep } from "./trace";

declare global {
  interface Window {
    __morvaneTakeFrozenScreen?: (monitorId: number, into: Uint8Array | null) => ArrayBuffer | null;
    __morvaneFrozenScreenDrawn?: () => void;
  }
}

/**
 * The frozen screen of this monitor when it was handed over and not yet taken; null otherwise. It is
 * copied into `into` (and that buffer answered) when `into` has exactly its size.
 */
export function takeFrozenScreen(monitorId: number, into: Uint8Array | null = null): ArrayBuffer | null {
  const take = window.__morvaneTakeFrozenScreen;
  if (typeof take !== "function") return null;
  const buffer = take(monitorId, into);
  return buffer instanceof ArrayBuffer ? buffer : null;
}

/**
 * The window paints the frozen screen under this page itself (window.__MORVANE__.backdrop): the page
 * shows it by being transparent and lays only its dimming and marks over it.
 */
export function windowPaintsFrozenScreen(): boolean {
  return window.__MORVANE__?.backdrop === true;
}

/**
 * Tells the window that the page shows its frozen screen, once the frame drawn with it has gone out: the
 * second animation frame comes only after the first one was handed to the window. A window that paints
 * the frozen screen itself lets the page go at the next frame it is handed after the report, so the page
 * makes sure there is one: it moves a transparent pixel, which redraws nothing that shows.
 */
export function reportFrozenScreenDrawn(): void {
  if (typeof window.__morvaneFrozenScreenDrawn !== "function") return;
  requestAnimationFrame(() => {
    traceStep("first frame");
    requestAnimationFrame(() => {
      traceStep("drawn reported");
      window.__morvaneFrozenScreenDrawn?.();
      if (windowPaintsFrozenScreen()) nudgeFrame();
    });
  });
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
