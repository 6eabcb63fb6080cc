// The frozen screen handed to an overlay page through shared memory (docs/bridge.md): the native side sends
// it to the page's web process ahead of the page's call, and the web process extension defines
// window.__morvaneTakeFrozenScreen, which answers it once as an ArrayBuffer over the mapping. Without the
// extension (or for another monitor) there is nothing to take and the page calls the bridge.
declare global {
  interface Window {
    __morvaneTakeFrozenScreen?: (monitorId: number) => ArrayBuffer | null;
  }
}

/** The frozen screen of this monitor when it was handed over and not yet taken; null otherwise. */
export function takeFrozenScreen(monitorId: number): ArrayBuffer | null {
  const take = window.__morvaneTakeFrozenScreen;
  if (typeof take !== "function") return null;
  const buffer = take(monitorId);
  return buffer instanceof ArrayBuffer ? buffer : null;
}
