import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { NATIVE_TOASTS, toastMessage } from "../../../src/pages/index/toasts/nativeToasts";
import { createToastStore, TOAST_LIFETIME_MS } from "../../../src/pages/index/toasts/toastStore";

describe("toast store", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("shows a keyed toast once while it lasts, and again after it has gone", () => {
    const store = createToastStore();
    const { push } = store.getState();
    push("Recording failed", "error", "recording-error");
    vi.advanceTimersByTime(4000);
    push("Recording failed again", "error", "recording-error");
    expect(store.getState().toasts.map((t) => t.message)).toEqual(["Recording failed"]);
    vi.advanceTimersByTime(TOAST_LIFETIME_MS - 4000);
    expect(store.getState().toasts).toEqual([]);
    push("Recording failed later", "error", "recording-error");
    expect(store.getState().toasts).toEqual([{ id: 2, kind: "error", message: "Recording failed later", key: "recording-error" }]);
  });

  it("stacks toasts without a key, numbers them from 1 and removes each 4500 ms after its push", () => {
    const store = createToastStore();
    const { push, dismiss } = store.getState();
    push("first warning", "info");
    vi.advanceTimersByTime(1000);
    push("second warning", "info");
    push("third", "success");
    expect(store.getState().toasts.map((t) => [t.id, t.message])).toEqual([
      [1, "first warning"],
      [2, "second warning"],
      [3, "third"],
    ]);
    dismiss(3); // a click removes at once
    vi.advanceTimersByTime(3500);
    expect(store.getState().toasts.map((t) => t.id)).toEqual([2]);
    vi.advanceTimersByTime(1000);
    expect(store.getState().toasts).toEqual([]);
  });
});

describe("native events shown as toasts", () => {
  it("maps the four events", () => {
    expect(NATIVE_TOASTS.map((t) => [t.event, t.kind, t.fallback, t.key ?? null])).toEqual([
      ["scroll-error", "error", "Scrolling capture failed", "scroll-error"],
      ["scroll-notice", "info", "Scrolling capture finished with a note", null],
      ["recording-warning", "info", "Recording finished with a warning", null],
      ["capture-failed", "error", "Capture failed", "capture-failed"],
    ]);
  });

  it.each([
    [{ message: "Video recording failed: disk full" }, "Video recording failed: disk full"],
    [null, "Recording failed"],
    [{}, "Recording failed"],
    [{ message: "" }, ""],
    [{ message: "  " }, "  "],
    [{ message: 42 }, "Recording failed"],
    ["text payload", "Recording failed"],
  ])("payload %j shows %j", (payload, text) => {
    expect(toastMessage(payload, "Recording failed")).toBe(text);
  });
});
