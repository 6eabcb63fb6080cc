// The two windows of a running scrolling capture: the click-through frame around the region
// (?role=border) and the controls with the live preview, the status line, Done and Cancel.
import { useCallback, useEffect, useMemo, useRef, useState, type CSSProperties, type MouseEvent, type ReactNode } from "react";
import { getCurrentWindow, listen, type Unlisten } from "../../shell";
import { stopScrollCapture } from "../../shared/commands";
import { LineIcon, ROUND_STROKE } from "../../shared/components";

export const TOO_FAST_MS = 2500;

const WARNING = "var(--warning, #f5a524)";
const SUCCESS = "var(--success, #34c759)";

const KEYFRAMES = `
@keyframes scroll-bob { 0%, 100% { transform: translateY(-1px); opacity: .7; } 50% { transform: translateY(2px); opacity: 1; } }
@keyframes scroll-pulse { 0% { box-shadow: 0 0 0 0 color-mix(in srgb, var(--accent) 35%, transparent); }
  100% { box-shadow: 0 0 0 4px color-mix(in srgb, var(--accent) 35%, transparent); } }
`;

export function ScrollPage() {
  const role = new URLSearchParams(window.location.search).get("role");
  return role === "border" ? <ScrollBorder /> : <ScrollControls />;
}

function ScrollBorder() {
  return (
    <div
      data-testid="scroll-border"
      style={{
        position: "fixed",
        inset: 0,
        border: "3px solid var(--accent)",
        borderRadius: 4,
        boxSizing: "border-box",
        pointerEvents: "none",
      }}
    />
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
      <b style={{ color: WARNING }}>slowly</b>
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
  else if (tooFast) status = <span style={{ color: WARNING }}>⚠ Too fast — scroll slower</span>;
  else if (idle) status = <span style={{ color: SUCCESS }}>Paused — scroll on, or click Done</span>;
  else
    status = (
      <>
        {slow ? "Scroll gently — large area" : <SlowlyHint prefix="Scroll down " />}
        <span
          data-testid="scroll-height"
          style={{ marginLeft: 8, fontVariantNumeric: "tabular-nums", fontWeight: 500, opacity: 0.65 }}
        >
          {height}px
        </span>
      </>
    );

  const disabled: CSSProperties = saving ? { opacity: 0.6 } : {};
  return (
    <div
      data-drag-region
      onMouseDown={drag}
      style={{
        display: "flex",
        flexDirection: "column",
        height: "100vh",
        boxSizing: "border-box",
        gap: 8,
        padding: 8,
        borderRadius: 12,
        background: "var(--bg-toolbar)",
        boxShadow: "var(--shadow-overlay)",
        color: "var(--text-on-dark)",
        userSelect: "none",
      }}
    >
      <style>{KEYFRAMES}</style>
      <div
        data-testid="scroll-preview"
        style={{
          flex: 1,
          minHeight: 0,
          display: "flex",
          alignItems: "center",
          justifyContent: "center",
          background: "rgba(255, 255, 255, .06)",
          borderRadius: 8,
          overflow: "hidden",
        }}
      >
        {preview ? (
          <img src={preview} alt="Stitched preview" style={{ maxWidth: "100%", maxHeight: "100%", objectFit: "contain" }} />
        ) : (
          <span style={{ fontSize: 11, opacity: 0.75 }}>
            <SlowlyHint prefix="Scroll down " /> — fast scrolling skips content
          </span>
        )}
      </div>
      <div style={{ display: "flex", alignItems: "center", gap: 10, padding: "0 6px" }}>
        <LineIcon {...ROUND_STROKE} strokeWidth={1.8} style={{ animation: "scroll-bob 1.6s ease-in-out infinite" }}>
          <path d="M8 2v10M3.5 7.5 8 12l4.5-4.5" />
        </LineIcon>
        <div data-testid="scroll-status" data-drag-region style={{ flex: 1, fontSize: 12.5, fontWeight: 600 }}>
          {status}
        </div>
        <button
          type="button"
          title="Finish and save the stitched screenshot (Enter)"
          disabled={saving}
          onClick={() => finish(true)}
          style={{
            background: "var(--accent)",
            color: "var(--text-on-accent)",
            fontSize: 12,
            fontWeight: 700,
            padding: "6px 14px",
            borderRadius: 8,
            border: "none",
            animation: idle && !saving ? "scroll-pulse 1.4s infinite" : undefined,
            ...disabled,
          }}
        >
          ✓ Done
        </button>
        <button
          type="button"
          title="Cancel and discard (Esc)"
          aria-label="Cancel scrolling capture"
          disabled={saving}
          onClick={() => finish(false)}
          style={{
            width: 28,
            height: 28,
            borderRadius: 8,
            border: "1px solid rgba(255, 255, 255, .25)",
            background: "transparent",
            color: "inherit",
            fontSize: 13,
            padding: 0,
            ...disabled,
          }}
        >
          ✕
        </button>
      </div>
    </div>
  );
}
