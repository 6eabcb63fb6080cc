// The cheap layers above the frozen canvas: dimming, crosshair, selection, window highlight and hint.
import type { CSSProperties } from "react";
import { HANDLES, handlePoint } from "./editing";
import { toDeviceRect } from "./geometry";
import { sizeLabelPosition } from "./placement";
import type { OverlayWindow, Point, Rect } from "./types";

function box(rect: Rect): CSSProperties {
  return { left: rect.x, top: rect.y, width: rect.width, height: rect.height };
}

// The shading (.cap-fill, .cap-shade) is made of composited layers of one colour, which the compositor
// fills itself: a painted layer of the window's size reaches the window in tiles, and a frame whose tiles
// are not all painted yet would show the screen under the page unshaded there.
export function Dimming({ alpha }: { alpha: number }) {
  return <div data-testid="dimming" className="cap-fill" style={{ background: `rgba(0,0,0,${alpha})` }} />;
}

/**
 * Everything outside `rect` darkened: four bands around it, their edges on device pixels (`scale`), so
 * that where two meet no pixel is darkened twice or left out.
 */
export function Outside({ rect, alpha, scale }: { rect: Rect; alpha: number; scale: number }) {
  const snap = (v: number) => Math.round(v * scale) / scale;
  const left = snap(rect.x), top = snap(rect.y), right = snap(rect.x + rect.width), bottom = snap(rect.y + rect.height);
  const background = `rgba(0,0,0,${alpha})`;
  const band = (style: CSSProperties) => <div className="cap-shade" style={{ background, ...style }} />;
  const height = Math.max(0, bottom - Math.max(top, 0));
  return (
    <>
      {band({ left: 0, right: 0, top: 0, height: Math.max(0, top) })}
      {band({ left: 0, right: 0, top: bottom, bottom: 0 })}
      {band({ left: 0, top: Math.max(top, 0), width: Math.max(0, left), height })}
      {band({ left: right, right: 0, top: Math.max(top, 0), height })}
    </>
  );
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
      <Outside rect={rect} alpha={0.45} scale={scale} />
      <div data-testid="selection" className="cap-box cap-selection" style={box(rect)} />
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
export function WindowHighlight({ window, scale }: { window: OverlayWindow | null; scale: number }) {
  if (window === null) return <Dimming alpha={0.35} />;
  return (
    <>
      <Outside rect={window} alpha={0.45} scale={scale} />
      <div data-testid="window-highlight" className="cap-box cap-window" style={box(window)} />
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
