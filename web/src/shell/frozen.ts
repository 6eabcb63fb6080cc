// The frozen screen handed to an overlay page through shared memory (docs/bridge.md): the native side sends
// it to the page's web process ahead of the page's call, and the web process extension defines
// window.__morvaneTakeFrozenScreen, which answers it once as an ArrayBuffer over the mapping. Without the
// extension (or for another monitor) there is nothing to take and the page calls the bridge.
// window.__morvaneFrozenScreenDrawn tells the window that the page's picture shows the frozen screen: until
// then the window shows its backdrop alone.
declare global {
  interface Window {
    __morvaneTakeFrozenScreen?: (monitorId: number) => ArrayBuffer | null;
    __morvaneFrozenScreenDrawn?: () => void;
  }
}

/** The frozen screen of this monitor when it was handed over and not yet taken; null otherwise. */
export function takeFrozenScreen(monitorId: number): ArrayBuffer | null {
  const take = window.__morvaneTakeFrozenScreen;
  if (typeof take !== "function") return null;
  const buffer = take(monitorId);
  return buffer instanceof ArrayBuffer ? buffer : null;
}

/**
 * Tells the window that the page shows its frozen screen, once the frame drawn with it has gone out: the
 * second animation frame comes only after the first one was handed to the window.
 */
export function reportFrozenScreenDrawn(): void {
  if (typeof window.__morvaneFrozenScreenDrawn !== "function") return;
  requestAnimationFrame(() => requestAnimationFrame(() => window.__morvaneFrozenScreenDrawn?.()));
}
