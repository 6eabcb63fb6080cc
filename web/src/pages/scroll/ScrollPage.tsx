// The two windows of a running scrolling capture: the click-through frame around the region
// (?role=border) and the controls with the live preview, the status line, Done and Cancel.
import { useCallback, useEffect, useMemo, useRef, useState, type MouseEvent, type ReactNode } from "react";
import { getCurrentWindow, listen, type Unlisten } from "../../shell";
import { stopScrollCapture } from "../../shared/commands";
import { LineIcon, ROUND_STROKE } from "../../shared/components";

export const TOO_FAST_MS = 2500;

export function ScrollPage() {
  const role = new URLSearchParams(window.location.search).get("role");
  return role === "border" ? <ScrollBorder /> : <ScrollControls />;
}

function ScrollBorder() {
  return (
    <div data-testid="scroll-border" className="ss-region-border" />
  );
}

interface ProgressPayload {
  height: number;
}
interface PreviewPayload {
  png: string;
  w: number;
  h: number;
}

function SlowlyHint({ prefix }: { prefix: string }) {
  return (
    <>
      {prefix}
      <b className="scroll-warning">slowly</b>
    </>
  );
}

function ScrollControls() {
  const [height, setHeight] = useState(0);
  const [preview, setPreview] = useState<string | null>(null);
  const [tooFast, setTooFast] = useState(false);
  const [idle, setIdle] = useState(false);
  const [slow, setSlow] = useState(false);
  const [saving, setSaving] = useState(false);
  const savingRef = useRef(false);
  const win = useMemo(() => getCurrentWindow(), []);

  useEffect(() => {
    let tooFastTimer: ReturnType<typeof setTimeout> | undefined;
    let live = true;
    const unlisteners: Unlisten[] = [];
    // listen answers later: an unlisten that arrives after unmounting is called at once.
    const on = <T,>(name: string, handler: (payload: T) => void) => {
      listen<T>(name, (e) => handler(e.payload)).then((off) => (live ? unlisteners.push(off) : off()));
    };
    on<ProgressPayload>("scroll-progress", (p) => {
      setHeight(p.height);
      setIdle(false);
    });
    on<PreviewPayload>("scroll-preview", (p) => setPreview(p.png));
    on<null>("scroll-tracking-lost", () => {
      setTooFast(true);
      setIdle(false);
      clearTimeout(tooFastTimer);
      tooFastTimer = setTimeout(() => setTooFast(false), TOO_FAST_MS);
    });
    on<null>("scroll-idle", () => setIdle(true));
    on<null>("scroll-slow-device", () => setSlow(true));
    return () => {
      live = false;
      clearTimeout(tooFastTimer);
      for (const off of unlisteners.splice(0)) off();
    };
  }, []);

  const finish = useCallback((save: boolean) => {
    if (savingRef.current) return;
    savingRef.current = true;
    setSaving(true);
    stopScrollCapture(save).catch((err) => {
      console.error(`stop_scroll_capture failed: ${String(err)}`);
      savingRef.current = false;
      setSaving(false);
    });
  }, []);

  // Pressing on the container or the status line (not on a button) moves the window.
  const drag = useCallback(
    (e: MouseEvent<HTMLElement>) => {
      if (e.button !== 0 || (e.target as HTMLElement).closest("button")) return;
      win.startDragging().catch((err) => console.error(`drag failed: ${String(err)}`));
    },
    [win],
  );

  let status: ReactNode;
  if (saving) status = "Saving…";
  else if (tooFast) status = <span className="scroll-warning">⚠ Too fast — scroll slower</span>;
  else if (idle) status = <span className="scroll-success">Paused — scroll on, or click Done</span>;
  else
    status = (
      <>
        {slow ? "Scroll gently — large area" : <SlowlyHint prefix="Scroll down " />}
        <span
          data-testid="scroll-height"
          className="scroll-height"
        >
          {height}px
        </span>
      </>
    );

  return (
    <div
      data-testid="scroll-controls"
      data-window-shape
      data-drag-region
      onMouseDown={drag}
      className="ss-tool-window scroll-controls"
    >
      <div
        data-testid="scroll-preview"
        className="scroll-preview"
      >
        {preview ? (
          <img src={preview} alt="Stitched preview" className="scroll-preview__image" />
        ) : (
          <span className="scroll-preview__hint">
            <SlowlyHint prefix="Scroll down " /> — fast scrolling skips content
          </span>
        )}
      </div>
      <div className="scroll-bar">
        <LineIcon {...ROUND_STROKE} strokeWidth={1.8} className="scroll-arrow">
          <path d="M8 2v10M3.5 7.5 8 12l4.5-4.5" />
        </LineIcon>
        <div data-testid="scroll-status" data-drag-region className="scroll-status">
          {status}
        </div>
        <button
          type="button"
          title="Finish and save the stitched screenshot (Enter)"
          disabled={saving}
          onClick={() => finish(true)}
          className="scroll-done"
          data-waiting={idle && !saving}
        >
          ✓ Done
        </button>
        <button
          type="button"
          title="Cancel and discard (Esc)"
          aria-label="Cancel scrolling capture"
          disabled={saving}
          onClick={() => finish(false)}
          className="scroll-cancel"
        >
          ✕
        </button>
      </div>
    </div>
  );
}
