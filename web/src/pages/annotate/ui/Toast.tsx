// One message at a time, 20 pixels above the bottom of the page, for 1600 ms.
import { useCallback, useEffect, useRef, useState } from "react";

export const TOAST_MS = 1600;

export function useToast() {
  const [toast, setToast] = useState<{ text: string; key: number } | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const show = useCallback((text: string) => {
    clearTimeout(timer.current);
    setToast((t) => ({ text, key: (t?.key ?? 0) + 1 }));
    timer.current = setTimeout(() => setToast(null), TOAST_MS);
  }, []);
  useEffect(() => () => clearTimeout(timer.current), []);
  return { toast, show };
}

export function Toast({ text }: { text: string }) {
  return (
    <div
      role="status"
      data-testid="toast"
      className="ss-toast annotate-toast"
    >
      {text}
    </div>
  );
}
