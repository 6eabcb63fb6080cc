import { useEffect } from "react";
import { getCurrentWindow } from "../../shell";

/** After the flash has faded the page closes its window; the native side closes it later as well. */
export const FLASH_CLOSE_MS = 220;

export function FlashPage() {
  useEffect(() => {
    const timer = setTimeout(() => {
      getCurrentWindow()
        .close()
        .catch((err) => console.error("[capture] flash close failed:", err));
    }, FLASH_CLOSE_MS);
    return () => clearTimeout(timer);
  }, []);
  return (
    <div
      data-testid="flash"
      className="cap-flash"
    />
  );
}
