// Readers for the fields of a saved record: each gives the value when it is sound, else null.
import { normaliseRotation } from "../geometry";
import type { Rect } from "../types";
import type { SavedRecord } from "./kindRules";

export const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
export const text = (v: unknown): v is string => typeof v === "string";
export const colour = (v: unknown): v is string => typeof v === "string" && v.length > 0 && v.length <= 64;
export const positive = (v: unknown): v is number => finite(v) && v > 0;

/** A flat list of at least `min` points (exactly `exact` when given). */
export function pointsOf(v: unknown, min: number, exact?: number): number[] | null {
  if (!Array.isArray(v) || v.length % 2 !== 0 || v.length < min * 2) return null;
  if (exact !== undefined && v.length !== exact * 2) return null;
  return v.every(finite) ? v.slice() : null;
}

/** The optional x, y offset of a point list; null when one is given but not a number. */
export function offsetOf(r: SavedRecord): { x?: number; y?: number } | null {
  const o: { x?: number; y?: number } = {};
  if (r.x !== undefined) {
    if (!finite(r.x)) return null;
    o.x = r.x;
  }
  if (r.y !== undefined) {
    if (!finite(r.y)) return null;
    o.y = r.y;
  }
  return o;
}

export const boxOf = (r: SavedRecord): Rect | null =>
  finite(r.x) && finite(r.y) && finite(r.width) && finite(r.height) && r.width >= 0 && r.height >= 0
    ? { x: r.x, y: r.y, width: r.width, height: r.height }
    : null;

export const rotationOf = (r: SavedRecord): { rotation?: number } =>
  finite(r.rotation) ? { rotation: normaliseRotation(r.rotation) } : {};
