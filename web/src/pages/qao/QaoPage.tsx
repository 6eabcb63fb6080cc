// The quick-access overlay: the card of the latest capture, shown for the configured time; the window
// closes itself when the time runs out.
import { useCallback, useEffect, useRef, useState } from "react";
import { getCurrentWindow } from "../../shell";
import { getLastCapture, getQaoConfig } from "../../shared/commands";
import { onEvent, useTheme } from "../../shared/settings";
import type { LastCapture } from "../../shared/types";
import { QaoCard } from "./QaoCard";
import { useCountdown } from "./useCountdown";

export function QaoPage() {
  useTheme();
  const [capture, setCapture] = useState<LastCapture | null>(null);
  const closing = useRef(false);
  const close = useCallback(() => {
    if (closing.current) return;
    closing.current = true;
    getCurrentWindow()
      .close()
      .catch((err) => {
        closing.current = false;
        console.error(`close failed: ${String(err)}`);
      });
  }, []);
  const { countdown, fraction } = useCountdown(close);

  useEffect(() => {
    // Two captures in quick succession: only the answer to the newer request is shown.
    let latest = 0;
    const load = () => {
      const ticket = ++latest;
      getLastCapture().then(
        (last) => {
          if (ticket === latest) setCapture(last);
        },
        (err) => console.error(`get_last_capture failed: ${String(err)}`),
      );
    };
    load();
    const subscription = onEvent("capture-complete", load);
    getQaoConfig().then(
      (config) => countdown.setDisplayTime(config.durationMs, performance.now()),
      (err) => console.error(`get_qao_config failed: ${String(err)}`),
    );
    return () => {
      latest = -1;
      subscription.then((unlisten) => unlisten());
    };
  }, [countdown]);

  const path = capture?.path ?? null;
  useEffect(() => {
    if (path !== null) countdown.restart(performance.now());
  }, [path, countdown]);

  return capture ? <QaoCard capture={capture} countdown={countdown} fraction={fraction} close={close} /> : null;
}
