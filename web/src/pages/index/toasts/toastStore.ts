// Short messages at the bottom of the main window. A toast with a key is shown once while it lasts, so a
// burst of the same failure gives one toast.
import { createStore } from "zustand/vanilla";
import { useStore } from "zustand";

export type ToastKind = "error" | "info" | "success";

export interface Toast {
  id: number;
  kind: ToastKind;
  message: string;
  key?: string;
}

export const TOAST_LIFETIME_MS = 4500;

export interface ToastState {
  toasts: Toast[];
  push(message: string, kind?: ToastKind, key?: string): void;
  dismiss(id: number): void;
}

export function createToastStore() {
  let nextId = 1;
  return createStore<ToastState>()((set, get) => ({
    toasts: [],
    push(message, kind = "info", key) {
      if (key !== undefined && get().toasts.some((t) => t.key === key)) return;
      const toast: Toast = key === undefined ? { id: nextId++, kind, message } : { id: nextId++, kind, message, key };
      set({ toasts: [...get().toasts, toast] });
      setTimeout(() => get().dismiss(toast.id), TOAST_LIFETIME_MS);
    },
    dismiss(id) {
      const toasts = get().toasts;
      if (toasts.some((t) => t.id === id)) set({ toasts: toasts.filter((t) => t.id !== id) });
    },
  }));
}

export type ToastStore = ReturnType<typeof createToastStore>;

/** The page's one toast store. */
export const toastStore: ToastStore = createToastStore();

export function useToasts<T>(select: (state: ToastState) => T): T {
  return useStore(toastStore, select);
}

/** A failed command of the page: written to the console with the toast's text, and shown as an error toast. */
export function reportFailure(message: string, err: unknown): void {
  console.error(`${message} ${String(err)}`);
  toastStore.getState().push(message, "error");
}
