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
 * second animation frame comes only after the first one was handed to the window.
 */
export function reportFrozenScreenDrawn(): void {
  if (typeof window.__morvaneFrozenScreenDrawn !== "function") return;
  requestAnimationFrame(() => {
    traceStep("first frame");
    requestAnimationFrame(() => {
      traceStep("drawn reported");
      window.__morvaneFrozenScreenDrawn?.();
    });
  });
}
