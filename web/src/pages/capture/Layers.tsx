// The cheap layers above the frozen canvas: dimming, crosshair, selection, window highlight and hint.
import type { CSSProperties } from "react";
import { HANDLES, handlePoint } from "./editing";
import { toDeviceRect } from "./geometry";
import { sizeLabelPosition } from "./placement";
import type { OverlayWindow, Point, Rect } from "./types";

function box(rect: Rect): CSSProperties {
  return { left: rect.x, top: rect.y, width: rect.width, height: rect.height };
}

export function Dimming({ alpha }: { alpha: number }) {
  return <div data-testid="dimming" className="cap-fill" style={{ background: `rgba(0,0,0,${alpha})` }} />;
}

export function Crosshair({ at }: { at: Point }) {
  return (
    <>
      <div className="cap-line cap-line--across" style={{ top: at.y }} />
      <div className="cap-line cap-line--down" style={{ left: at.x }} />
    </>
  );
}

function Square({ at, bordered }: { at: Point; bordered: boolean }) {
  return (
    <div className={bordered ? "cap-handle cap-handle--bordered" : "cap-handle"} style={{ left: at.x - 4, top: at.y - 4 }} />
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
        className="cap-box cap-selection"
        style={box(rect)}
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
      className="cap-badge cap-badge--title"
      data-testid="window-title"
      style={{
        left: Math.max(window.x, 0) + 8,
        top: Math.max(window.y, 0) + 8,
        maxWidth: Math.max(0, window.width - 16),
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
        className="cap-box cap-window cap-window--lit"
        style={box(window)}
      />
      <TitleBadge window={window} />
    </>
  );
}

/** GIF and video modes: the window a click would follow, outlined without darkening. */
export function WindowHint({ window }: { window: OverlayWindow }) {
  return (
    <>
      <div data-testid="window-hint" className="cap-box cap-window" style={box(window)} />
      <TitleBadge window={window} />
    </>
  );
}
