// A capture floating over the desktop: the image fills the window and moves it; a toolbar on hover sets
// the opacity, locks the pin (click-through) and closes it. A locked pin takes the pointer back only in
// its top-right corner, where the unlock button sits.
import { useCallback, useEffect, useMemo, useRef, useState, type MouseEvent } from "react";
import { cursorPosition, getCurrentWindow, listen, type CurrentWindow } from "../../shell";
import { readImageDataUrl } from "../../shared/commands";
import { CornerPoller } from "./cornerPoller";
import { CloseIcon, LockIcon, UnlockIcon } from "./icons";
import { clampOpacity, OPACITY_MAX, OPACITY_MIN, type CornerReading } from "./rules";

export const HINT_MS = 1800;

/** The capture's path from the page address; null when the address has none. */
export function pathFromQuery(search: string): string | null {
  const path = new URLSearchParams(search).get("path");
  return path === null || path === "" ? null : path;
}

async function readCorner(win: CurrentWindow): Promise<CornerReading> {
  const [cursor, position, size, scale] = await Promise.all([
    cursorPosition(),
    win.outerPosition(),
    win.innerSize(),
    win.scaleFactor(),
  ]);
  return { cursor, position, size, scale };
}

export function PinPage() {
  const win = useMemo(() => getCurrentWindow(), []);
  const [src, setSrc] = useState<string | null>(null);
  const [opacity, setOpacity] = useState(OPACITY_MAX);
  const [locked, setLocked] = useState(false);
  const [hint, setHint] = useState(false);
  const poller = useRef<CornerPoller | null>(null);
  const hintTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const locking = useRef(false);
  const closing = useRef(false);

  const close = useCallback(() => {
    if (closing.current) return;
    closing.current = true;
    win.close().catch((err) => {
      closing.current = false;
      console.error(`close failed: ${String(err)}`);
    });
  }, [win]);

  const endLock = useCallback(() => {
    poller.current?.stop();
    clearTimeout(hintTimer.current);
    setHint(false);
    setLocked(false);
  }, []);

  useEffect(() => {
    const path = pathFromQuery(window.location.search);
    if (path === null) return;
    let live = true;
    readImageDataUrl(path).then(
      (url) => {
        if (live) setSrc(url);
      },
      (err) => console.error(`read_image_data_url failed: ${String(err)}`),
    );
    return () => {
      live = false;
    };
  }, []);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Delete") return;
      e.preventDefault();
      close();
    };
    const noMenu = (e: Event) => e.preventDefault();
    window.addEventListener("keydown", onKey);
    window.addEventListener("contextmenu", noMenu);
    return () => {
      window.removeEventListener("keydown", onKey);
      window.removeEventListener("contextmenu", noMenu);
    };
  }, [close]);

  // "Unlock All Pins": the native side has already made every pin clickable again.
  useEffect(() => {
    const subscription = listen("pins-unlocked", endLock);
    return () => {
      subscription.then((unlisten) => unlisten());
    };
  }, [endLock]);

  useEffect(() => {
    if (!locked) return;
    const watcher = new CornerPoller({
      read: () => readCorner(win),
      setClickThrough: (on) => win.setIgnoreCursorEvents(on),
    });
    poller.current = watcher;
    watcher.start();
    return () => {
      watcher.stop();
      if (poller.current === watcher) poller.current = null;
    };
  }, [locked, win]);

  useEffect(() => () => clearTimeout(hintTimer.current), []);

  const lock = async () => {
    if (locking.current) return;
    locking.current = true;
    try {
      // The shell answers false when it has no such window: the pin did not become click-through.
      if ((await win.setIgnoreCursorEvents(true)) === false) throw "the window is not known to the shell";
    } catch (err) {
      console.error(`pin lock failed: ${String(err)}`);
      return;
    } finally {
      locking.current = false;
    }
    setLocked(true);
    setHint(true);
    clearTimeout(hintTimer.current);
    hintTimer.current = setTimeout(() => setHint(false), HINT_MS);
  };

  const unlock = () => {
    poller.current?.stop();
    win.setIgnoreCursorEvents(false).catch((err) => console.error(`pin unlock failed: ${String(err)}`));
    endLock();
  };

  const startDrag = (e: MouseEvent) => {
    if (e.button !== 0) return;
    win.startDragging().catch((err) => console.error(`drag failed: ${String(err)}`));
  };

  return (
    <div className="pin-root" data-testid="pin-root" style={{ opacity: opacity / 100 }}>
      <div data-testid="pin-frame" data-window-shape className="pin-frame" onMouseDown={startDrag}>
        {src !== null && <img src={src} alt="Pinned capture" draggable={false} className="pin-image" />}
      </div>

      {locked ? (
        <button type="button" className="pin-unlock" title="Unlock pin" aria-label="Unlock pin" onClick={unlock}>
          <UnlockIcon />
        </button>
      ) : (
        <div className="pin-toolbar-row">
          <div className="pin-controls pin-toolbar" data-testid="pin-controls">
            <input
              type="range"
              min={OPACITY_MIN}
              max={OPACITY_MAX}
              step={1}
              value={opacity}
              title={`Opacity ${opacity}%`}
              aria-label="Pin opacity"
              className="pin-opacity"
              onChange={(e) => setOpacity(clampOpacity(Number(e.target.value)))}
            />
            <button
              type="button"
              className="ss-tbtn"
              title="Lock (click-through; unlock via the lock in the top-right corner)"
              aria-label="Lock pin"
              onClick={() => void lock()}
            >
              <LockIcon />
            </button>
            <button type="button" className="ss-tbtn" title="Close pin (Delete)" aria-label="Close pin" onClick={close}>
              <CloseIcon />
            </button>
          </div>
        </div>
      )}

      {locked && hint && (
        <div data-testid="pin-hint" className="pin-hint">
          Locked — click the lock in the top-right corner to unlock
        </div>
      )}
    </div>
  );
}
