// Runs the card's countdown on animation frames and closes the window when it runs out.
import { useEffect, useRef, useState } from "react";
import { Countdown } from "./countdown";

/**
 * `run` names the showing the countdown belongs to: a new one starts the frames again, null stops them (a
 * page waiting in standby shows nothing and must not close its window).
 */
export function useCountdown(onExpired: () => void, run: number | null = 0): { countdown: Countdown; fraction: number } {
  const countdown = useRef<Countdown | null>(null);
  countdown.current ??= new Countdown(performance.now());
  const [fraction, setFraction] = useState(1);
  const expired = useRef(onExpired);
  expired.current = onExpired;

  useEffect(() => {
    if (run === null) return;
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
  }, [run]);

  return { countdown: countdown.current, fraction };
}
