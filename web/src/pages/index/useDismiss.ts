import { useEffect, useRef, type RefObject } from "react";

/** Calls onDismiss on a mouse press outside the element or on Escape, while `open` holds. */
export function useDismiss(ref: RefObject<HTMLElement | null>, open: boolean, onDismiss: () => void): void {
  const callback = useRef(onDismiss);
  callback.current = onDismiss;
  useEffect(() => {
    if (!open) return;
    const onPress = (e: MouseEvent) => {
      if (ref.current && e.target instanceof Node && ref.current.contains(e.target)) return;
      callback.current();
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      // Escape closes the menu only; the selection under it stays.
      e.stopImmediatePropagation();
      callback.current();
    };
    window.addEventListener("mousedown", onPress, true);
    window.addEventListener("keydown", onKey, true);
    return () => {
      window.removeEventListener("mousedown", onPress, true);
      window.removeEventListener("keydown", onKey, true);
    };
  }, [ref, open]);
}
