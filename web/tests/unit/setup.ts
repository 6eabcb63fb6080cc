import { afterEach, vi } from "vitest";
import "../fake-bridge.js";

// React's act() warns unless the environment says it is a test.
(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

afterEach(() => {
  // Pure-rule tests run without a DOM (@vitest-environment node).
  if (typeof window !== "undefined") window.localStorage.clear();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});
