// Steps of a page on the application's trace (MORVANE_TRACE, src/base/trace.hpp): the web process extension
// defines window.__morvaneTrace only while tracing, so a step costs one test when it is off.
declare global {
  interface Window {
    __morvaneTrace?: (step: string) => void;
  }
}

export function traceStep(step: string): void {
  window.__morvaneTrace?.(step);
}
