// The shape being dragged out by a drawing tool, and what finishing it adds to the document.
import { constrainBox, constrainLine, isTiny, newId, smoothPoints, strokeFor } from "../doc/geometry";
import type { Annotation, Rect, ToolId } from "../doc/types";

export type DrawingTool = Exclude<ToolId, "select" | "text" | "counter">;

export interface LiveShape {
  tool: DrawingTool;
  x0: number;
  y0: number;
  x1: number;
  y1: number;
  points: number[];
  shift: boolean;
}

export const isDrawingTool = (t: ToolId): t is DrawingTool => t !== "select" && t !== "text" && t !== "counter";

export function beginLive(tool: DrawingTool, x: number, y: number, shift: boolean): LiveShape {
  return { tool, x0: x, y0: y, x1: x, y1: y, points: [x, y], shift };
}

export function moveLive(live: LiveShape, x: number, y: number, shift: boolean): LiveShape {
  const freehand = live.tool === "pencil" || live.tool === "highlighter";
  return { ...live, x1: x, y1: y, shift, points: freehand ? [...live.points, x, y] : live.points };
}

/** The live box after the Shift rule. */
export const liveBox = (l: LiveShape): Rect => constrainBox(l.x0, l.y0, l.x1, l.y1, l.shift);

/** The live line's points after the Shift rule. */
export function liveLine(l: LiveShape): [number, number, number, number] {
  const [x1, y1] = constrainLine(l.x0, l.y0, l.x1, l.y1, l.shift);
  return [l.x0, l.y0, x1, y1];
}

export interface Style {
  color: string;
  strokeWidth: number;
  filled: boolean;
  sizeScale: number;
}

export type Finished = { kind: "add"; annotation: Annotation } | { kind: "crop"; box: Rect } | null;

/** What releasing the button adds: an annotation, a pending crop box, or nothing (a tiny drag). */
export function finishLive(l: LiveShape, style: Style): Finished {
  const width = strokeFor(style.strokeWidth, style.sizeScale);
  const id = newId();
  switch (l.tool) {
    case "crop": {
      const box = liveBox(l);
      return isTiny(box) ? null : { kind: "crop", box };
    }
    case "arrow":
    case "line":
    case "ruler": {
      const points = liveLine(l);
      const tiny = isTiny({ width: Math.abs(points[2] - points[0]), height: Math.abs(points[3] - points[1]) });
      return tiny ? null : { kind: "add", annotation: { id, type: l.tool, points, color: style.color, strokeWidth: width } };
    }
    case "rect":
    case "ellipse": {
      const box = liveBox(l);
      if (isTiny(box)) return null;
      const fill = style.filled ? style.color : null;
      return { kind: "add", annotation: { id, type: l.tool, ...box, color: style.color, strokeWidth: width, fill } };
    }
    case "pencil":
    case "highlighter": {
      if (l.points.length < 4) return null;
      const points = smoothPoints(l.points, l.tool === "pencil" ? 2 : 1);
      return { kind: "add", annotation: { id, type: l.tool, points, color: style.color, strokeWidth: width } };
    }
    case "blur":
    case "pixelate":
    case "spotlight": {
      const box = liveBox(l);
      return isTiny(box) ? null : { kind: "add", annotation: { id, type: l.tool, ...box } };
    }
  }
}
