// The quick-access overlay: the card of the latest capture, shown for the configured time; the window
// closes itself when the time runs out.
//
// The window made ahead ("?standby=1") is kept: it waits hidden, drawn once off the screen with no card,
// is handed each capture by "capture-complete" and, instead of closing, goes back to standby (the native
// side draws it off the screen again and says "window-standby"). Its web view then holds an empty frame
// and an empty shape at the next show, never the last capture's card.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { flushSync } from "react-dom";
import { canReportStandby, clearWindowShape, getCurrentWindow, listen, reportStandbyDrawn } from "../../shell";
import { getLastCapture, getQaoConfig } from "../../shared/commands";
import { onEvent, useTheme } from "../../shared/settings";
import type { LastCapture } from "../../shared/types";
import { QaoCard } from "./QaoCard";
import { useCountdown } from "./useCountdown";

const STANDBY_EVENT = "window-standby";

export function QaoPage() {
  useTheme();
  const kept = useMemo(() => new URLSearchParams(window.location.search).get("standby") === "1" && canReportStandby(), []);
  const [capture, setCapture] = useState<LastCapture | null>(null);
  // The countdown's showing: from page start for a window of its own, from each hand-over for the kept one.
  const [run, setRun] = useState<number | null>(kept ? null : 0);
  const closing = useRef(false);
  const close = useCallback(() => {
    if (closing.current) return;
    closing.current = true;
    const win = getCurrentWindow();
    (kept ? win.closeToStandby() : win.close()).catch((err) => {
      closing.current = false;
      console.error(`close failed: ${String(err)}`);
    });
  }, [kept]);
  const { countdown, fraction } = useCountdown(close, run);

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
    const configure = () =>
      getQaoConfig().then(
        (config) => countdown.setDisplayTime(config.durationMs, performance.now()),
        (err) => console.error(`get_qao_config failed: ${String(err)}`),
      );
    let showing = false;
    const handOver = () => {
      load();
      if (showing) return;
      // A new showing of the kept window: the display time as set now, counted from now.
      showing = true;
      closing.current = false;
      countdown.restart(performance.now());
      setRun((r) => (r ?? 0) + 1);
      void configure();
    };
    const standby = () => {
      latest++;
      showing = false;
      closing.current = false;
      flushSync(() => {
        setCapture(null);
        setRun(null);
      });
      clearWindowShape().then(reportStandbyDrawn, reportStandbyDrawn);
    };

    const subscriptions = [onEvent("capture-complete", kept ? handOver : load)];
    if (kept) {
      subscriptions.push(listen(STANDBY_EVENT, standby));
      // Loaded and listening: the native side may hand it captures, and the off-screen first draw may end.
      Promise.all(subscriptions).then(() => {
        getCurrentWindow()
          .reportStandby()
          .catch((err) => console.error(`standby report failed: ${String(err)}`));
        reportStandbyDrawn();
      }, reportStandbyDrawn);
    } else {
      load();
      void configure();
    }
    return () => {
      latest = -1;
      subscriptions.forEach((s) => s.then((unlisten) => unlisten()));
    };
  }, [countdown, kept]);

  const path = capture?.path ?? null;
  useEffect(() => {
    if (path !== null) countdown.restart(performance.now());
  }, [path, countdown]);

  return capture ? <QaoCard capture={capture} countdown={countdown} fraction={fraction} close={close} /> : null;
}
