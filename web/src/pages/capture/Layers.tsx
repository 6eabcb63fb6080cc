// The cheap layers above the frozen canvas: dimming, crosshair, selection, window highlight and hint.
import type { CSSProperties } from "react";
import { HANDLES, handlePoint } from "./editing";
import { toDeviceRect } from "./geometry";
import { sizeLabelPosition } from "./placement";
import type { OverlayWindow, Point, Rect } from "./types";

const fill: CSSProperties = { position: "absolute", inset: 0, pointerEvents: "none" };
/** Darkens everything outside the element it is set on. */
const outside = (alpha: number) => `0 0 0 100000px rgba(0,0,0,${alpha})`;

function box(rect: Rect): CSSProperties {
  return { position: "absolute", left: rect.x, top: rect.y, width: rect.width, height: rect.height, pointerEvents: "none" };
}

export function Dimming({ alpha }: { alpha: number }) {
  return <div data-testid="dimming" style={{ ...fill, background: `rgba(0,0,0,${alpha})` }} />;
}

export function Crosshair({ at }: { at: Point }) {
  const line: CSSProperties = { position: "absolute", background: "rgba(0,122,255,0.5)", pointerEvents: "none" };
  return (
    <>
      <div style={{ ...line, left: 0, right: 0, top: at.y, height: 1 }} />
      <div style={{ ...line, top: 0, bottom: 0, left: at.x, width: 1 }} />
    </>
  );
}

function Square({ at, bordered }: { at: Point; bordered: boolean }) {
  return (
    <div
      style={{
        position: "absolute",
        left: at.x - 4,
        top: at.y - 4,
        width: 8,
        height: 8,
        background: "#fff",
        border: bordered ? "1.5px solid var(--accent)" : "none",
        pointerEvents: "none",
      }}
    />
  );
}

export function SizeLabel({ rect, scale }: { rect: Rect; scale: number }) {
  const device = toDeviceRect(rect, scale);
  const at = sizeLabelPosition(rect);
  return (
    <div className="cap-badge" data-testid="size-label" style={{ left: at.x, top: at.y }}>
      {`${device.width} × ${device.height}`}
    </div>
  );
}

/** The selection or the fixed-size preview: accent border, the rest darkened, corner or handle squares. */
export function SelectionBox({ rect, scale, editable }: { rect: Rect; scale: number; editable: boolean }) {
  const handles = editable ? HANDLES : HANDLES.slice(0, 4);
  return (
    <>
      <div
        data-testid="selection"
        style={{ ...box(rect), outline: "1.5px solid var(--accent)", boxShadow: outside(0.45) }}
      />
      {handles.map((handle) => (
        <Square key={handle} at={handlePoint(rect, handle)} bordered={editable} />
      ))}
      <SizeLabel rect={rect} scale={scale} />
    </>
  );
}

function TitleBadge({ window }: { window: OverlayWindow }) {
  if (window.title === "") return null;
  return (
    <div
      className="cap-badge"
      data-testid="window-title"
      style={{
        left: Math.max(window.x, 0) + 8,
        top: Math.max(window.y, 0) + 8,
        maxWidth: Math.max(0, window.width - 16),
        overflow: "hidden",
        textOverflow: "ellipsis",
      }}
    >
      {window.title}
    </div>
  );
}

/** Window mode: the window under the pointer stands out; with none, everything is darkened. */
export function WindowHighlight({ window }: { window: OverlayWindow | null }) {
  if (window === null) return <Dimming alpha={0.35} />;
  return (
    <>
      <div
        data-testid="window-highlight"
        style={{ ...box(window), outline: "2px solid var(--accent)", outlineOffset: -2, boxShadow: outside(0.45) }}
      />
      <TitleBadge window={window} />
    </>
  );
}

/** GIF and video modes: the window a click would follow, outlined without darkening. */
export function WindowHint({ window }: { window: OverlayWindow }) {
  return (
    <>
      <div data-testid="window-hint" style={{ ...box(window), outline: "2px solid var(--accent)", outlineOffset: -2 }} />
      <TitleBadge window={window} />
    </>
  );
}
