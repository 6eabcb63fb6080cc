// Zoom and pan of the canvas: pure maths from the container size, the region and the view state.
import { clamp } from "../doc/geometry";
import type { Rect } from "../doc/types";

export const MARGIN = 28;
export const ZOOM_MIN = 0.1;
export const ZOOM_MAX = 8;
export const MAX_SCALE = 8;
export const WHEEL_ZOOM_STEP = 1.12;
export const BUTTON_ZOOM_STEP = 1.2;

export interface View {
  zoom: number;
  panX: number;
  panY: number;
}

export const INITIAL_VIEW: View = { zoom: 1, panX: 0, panY: 0 };

export interface Size {
  width: number;
  height: number;
}

/** The region fits with a margin on each side, never enlarged; guarded to stay positive and finite. */
export function fitScale(container: Size, region: Size): number {
  const f = Math.min((container.width - 2 * MARGIN) / region.width, (container.height - 2 * MARGIN) / region.height, 1);
  return Number.isFinite(f) && f > 0 ? f : 0.01;
}

/** Screen pixels per image pixel: fit × zoom, between a tenth of the fit and 8. */
export function effectiveScale(fit: number, zoom: number): number {
  return clamp(fit * zoom, ZOOM_MIN * fit, MAX_SCALE);
}

export interface Placement {
  fit: number;
  scale: number;
  stageX: number;
  stageY: number;
}

export function placement(container: Size, region: Rect, view: View): Placement {
  const fit = fitScale(container, region);
  const scale = effectiveScale(fit, view.zoom);
  return {
    fit,
    scale,
    stageX: (container.width - region.width * scale) / 2 + view.panX - region.x * scale,
    stageY: (container.height - region.height * scale) / 2 + view.panY - region.y * scale,
  };
}

/** A point relative to the container in image pixels, clamped into the region. */
export function screenToImage(sx: number, sy: number, p: Placement, region: Rect): [number, number] {
  return [
    clamp((sx - p.stageX) / p.scale, region.x, region.x + region.width),
    clamp((sy - p.stageY) / p.scale, region.y, region.y + region.height),
  ];
}

/** Zoom by a factor about a container point, keeping the image point under it in place. */
export function zoomAbout(view: View, factor: number, sx: number, sy: number, container: Size, region: Rect): View {
  const zoom = clamp(view.zoom * factor, ZOOM_MIN, ZOOM_MAX);
  if (zoom === view.zoom) return view;
  const before = placement(container, region, view);
  const ix = (sx - before.stageX) / before.scale;
  const iy = (sy - before.stageY) / before.scale;
  const scale = effectiveScale(before.fit, zoom);
  const stageX = sx - ix * scale;
  const stageY = sy - iy * scale;
  return {
    zoom,
    panX: stageX - (container.width - region.width * scale) / 2 + region.x * scale,
    panY: stageY - (container.height - region.height * scale) / 2 + region.y * scale,
  };
}

export interface WheelInput {
  deltaX: number;
  deltaY: number;
  deltaMode: number;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
}

/** Pixels of a wheel delta: lines are 16 pixels, pages the container's height. */
function pixels(delta: number, mode: number, pageHeight: number): number {
  return mode === 1 ? delta * 16 : mode === 2 ? delta * pageHeight : delta;
}

/** Ctrl (or Meta) zooms about the pointer; otherwise the wheel pans, sideways with Shift. */
export function applyWheel(view: View, e: WheelInput, sx: number, sy: number, container: Size, region: Rect): View {
  const dx = pixels(e.deltaX, e.deltaMode, container.height);
  const dy = pixels(e.deltaY, e.deltaMode, container.height);
  if (e.ctrlKey || e.metaKey) {
    if (dy === 0) return view;
    return zoomAbout(view, dy < 0 ? WHEEL_ZOOM_STEP : 1 / WHEEL_ZOOM_STEP, sx, sy, container, region);
  }
  if (e.shiftKey) {
    // Some engines already turn a Shift+wheel into a horizontal delta.
    const d = dy !== 0 ? dy : dx;
    return { ...view, panX: view.panX - d };
  }
  return { ...view, panX: view.panX - dx, panY: view.panY - dy };
}
