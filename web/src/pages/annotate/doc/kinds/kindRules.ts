// What an annotation kind must say for itself: how the tool makes one, how a saved record is read back,
// how the style controls change it and how its node behaves in the select tool. Every kind fills one
// `KindRules` in `KINDS` (./index.ts) and one view in `KIND_VIEWS` (render/kinds): a kind left out of
// either is a compile error, not a record silently dropped from saved projects.
import type { AnnotationStore } from "../store";
import type { Annotation, AnnotationType, Rect } from "../types";

/** The annotation of one kind: a family's record narrowed to that kind's type. */
export type AnnotationOf<T extends AnnotationType> = Annotation & { type: T };

/** A saved record as parsed, before any field is trusted. */
export type SavedRecord = Readonly<Record<string, unknown>>;

/** The style controls at the moment a shape is finished. */
export interface DrawStyle {
  color: string;
  strokeWidth: number;
  filled: boolean;
  sizeScale: number;
}

/** A finished drag, after the Shift rule: its box, its line and the points the pointer passed. */
export interface Drawn {
  box: Rect;
  line: [number, number, number, number];
  points: number[];
}

export type Making<A> =
  /** Dragged out; `freehand` keeps every point the pointer passes. Null: too small to keep. */
  | { by: "drag"; freehand: boolean; finish(d: Drawn, style: DrawStyle, id: string): A | null }
  /** Placed by a click; returns the id of a text opened for typing, if it is one. */
  | { by: "click"; place(store: AnnotationStore, x: number, y: number): string | null };

/** How its node is framed and what a drag or transform of the node writes back. */
export interface NodeRules {
  rotatable: boolean;
  /** The node sits at the centre of the annotation's box (an ellipse), not at its x, y. */
  centred: boolean;
  /** What a transform's scale changes: the font size, the box, or nothing (only the position). */
  scales: "font" | "box" | "none";
  /** The selection's frame: end-point handles instead of one, a plain border, corner or side anchors. */
  frame: "endpoints" | "border" | "corners" | "sides";
  keepRatio: boolean;
  /** Its fields are written while it is dragged or transformed (something drawn elsewhere follows it). */
  follows: boolean;
}

export interface KindRules<A extends Annotation> {
  /** Its toolbar entry; the key chooses the tool. */
  tool: { label: string; key: string };
  /** Burned into the base image (never saved as a record), drawn as a vector, or cut out of a dimming. */
  layer: "redaction" | "vector" | "cut-out";
  make: Making<A>;
  /** The record rebuilt from the fields the kind knows, or null when one is missing or bad. */
  restore(r: SavedRecord, id: string): A | null;
  recolour(a: A, color: string): A;
  /** The size control's step, at the image's size factor. */
  resize(a: A, step: number, sizeScale: number): A;
  refill(a: A, filled: boolean, color: string): A;
  node: NodeRules;
}

export type KindTable = { [T in AnnotationType]: KindRules<AnnotationOf<T>> };

export const unchanged = <A>(a: A): A => a;

/** Made by a drag that keeps only its box and line (not every point the pointer passed). */
export const byDrag = <A>(finish: (d: Drawn, style: DrawStyle, id: string) => A | null): Making<A> => ({ by: "drag", freehand: false, finish });
