// Runs the card's countdown on animation frames and closes the window when it runs out.
import { useEffect, useRef, useState } from "react";
import { Countdown } from "./countdown";

export function useCountdown(onExpired: () => void): { countdown: Countdown; fraction: number } {
  const countdown = useRef<Countdown | null>(null);
  countdown.current ??= new Countdown(performance.now());
  const [fraction, setFraction] = useState(1);
  const expired = useRef(onExpired);
  expired.current = onExpired;

  useEffect(() => {
    let frame = 0;
    let done = false;
    const step = () => {
      const { fraction: next, expired: over } = countdown.current!.tick(performance.now());
      setFraction(next);
      if (over && !done) {
        done = true;
        expired.current();
        return;
      }
      frame = requestAnimationFrame(step);
    };
    frame = requestAnimationFrame(step);
    return () => cancelAnimationFrame(frame);
  }, []);

  return { countdown: countdown.current, fraction };
}
