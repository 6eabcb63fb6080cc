// Work for the next output done ahead of it, once the document has rested: outputs of a large capture
// spend most of their time on steps that do not depend on the last change.

/** Delay after the last change before that work starts (a dragged box changes every frame). */
const REST_MS = 300;

/** Runs `run` once the caller has not cancelled it for a while, in an idle period; returns the cancel. */
export function whenRested(run: () => void): () => void {
  let idle = 0;
  const timer = setTimeout(() => {
    if (typeof requestIdleCallback === "function") idle = requestIdleCallback(run, { timeout: 1000 });
    else run();
  }, REST_MS);
  return () => {
    clearTimeout(timer);
    if (idle) cancelIdleCallback(idle);
  };
}
