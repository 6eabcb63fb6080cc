// Native events that the main window shows as toasts.
import { useEffect } from "react";
import { onEvent } from "../../../shared/settings";
import type { ToastKind, ToastStore } from "./toastStore";

export interface NativeToast {
  event: string;
  kind: ToastKind;
  fallback: string;
  key?: string;
}

export const NATIVE_TOASTS: readonly NativeToast[] = [
  { event: "scroll-error", kind: "error", fallback: "Scrolling capture failed", key: "scroll-error" },
  { event: "scroll-notice", kind: "info", fallback: "Scrolling capture finished with a note" },
  { event: "recording-warning", kind: "info", fallback: "Recording finished with a warning" },
  // Every failed capture or recording, from whichever door (recordings also send "recording-error").
  { event: "capture-failed", kind: "error", fallback: "Capture failed", key: "capture-failed" },
];

/** The payload's "message" as the native side wrote it, blank or not; the fallback when it carries no text. */
export function toastMessage(payload: unknown, fallback: string): string {
  if (typeof payload === "object" && payload !== null) {
    const message = (payload as { message?: unknown }).message;
    if (typeof message === "string") return message;
  }
  return fallback;
}

export function useNativeToasts(store: ToastStore): void {
  useEffect(() => {
    const subscriptions = NATIVE_TOASTS.map(({ event, kind, fallback, key }) =>
      onEvent(event, (payload) => store.getState().push(toastMessage(payload, fallback), kind, key)),
    );
    return () => {
      for (const s of subscriptions) s.then((unlisten) => unlisten());
    };
  }, [store]);
}
