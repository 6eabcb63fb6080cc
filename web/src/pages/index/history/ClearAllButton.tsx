// "Clear All" asks for a second click within 3 seconds before it clears the history.
import { useEffect, useRef, useState } from "react";
import { Button } from "../../../shared/components";

export const CLEAR_ARM_MS = 3000;

export function ClearAllButton({ onClear }: { onClear(): void }) {
  const [armed, setArmed] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);

  const click = () => {
    clearTimeout(timer.current);
    if (armed) {
      setArmed(false);
      onClear();
      return;
    }
    setArmed(true);
    timer.current = setTimeout(() => setArmed(false), CLEAR_ARM_MS);
  };

  return (
    <Button variant={armed ? "danger" : "danger-ghost"} size="sm" onClick={click}>
      {armed ? "Confirm clear all?" : "Clear All"}
    </Button>
  );
}
