// The size lock of the selection: free, an aspect ratio, or a fixed size in device pixels. Stored under
// "morvane.captureConstraint"; anything unusable there reads as free.
import { getPref, setPref } from "../../shared/prefs";

export type SelectionConstraint =
  | { kind: "free" }
  | { kind: "ratio"; rw: number; rh: number }
  | { kind: "fixed"; w: number; h: number };

export const CONSTRAINT_KEY = "morvane.captureConstraint";
export const FREE: SelectionConstraint = { kind: "free" };

function positiveNumber(value: unknown): number | null {
  const n = typeof value === "number" || typeof value === "string" ? Number(value) : NaN;
  return Number.isFinite(n) && n > 0 ? n : null;
}

export function parseConstraint(value: unknown): SelectionConstraint {
  if (typeof value !== "object" || value === null) return FREE;
  const record = value as Record<string, unknown>;
  if (record.kind === "ratio") {
    const rw = positiveNumber(record.rw);
    const rh = positiveNumber(record.rh);
    if (rw !== null && rh !== null) return { kind: "ratio", rw, rh };
  } else if (record.kind === "fixed") {
    // Rounded before the test: 0.4 pixels is no size.
    const w = positiveNumber(Math.round(Number(record.w)));
    const h = positiveNumber(Math.round(Number(record.h)));
    if (w !== null && h !== null) return { kind: "fixed", w, h };
  }
  return FREE;
}

export function loadConstraint(): SelectionConstraint {
  return parseConstraint(getPref<unknown>(CONSTRAINT_KEY, FREE));
}

export function storeConstraint(constraint: SelectionConstraint): void {
  setPref(CONSTRAINT_KEY, constraint);
}

/** The size-lock button's text: "Free", "16:9" or "1920×1080". */
export function constraintLabel(constraint: SelectionConstraint): string {
  switch (constraint.kind) {
    case "free":
      return "Free";
    case "ratio":
      return `${constraint.rw}:${constraint.rh}`;
    case "fixed":
      return `${constraint.w}×${constraint.h}`;
  }
}

export function sameConstraint(a: SelectionConstraint, b: SelectionConstraint): boolean {
  if (a.kind === "ratio" && b.kind === "ratio") return a.rw === b.rw && a.rh === b.rh;
  if (a.kind === "fixed" && b.kind === "fixed") return a.w === b.w && a.h === b.h;
  return a.kind === b.kind;
}

export interface ConstraintEntry {
  label: string;
  constraint: SelectionConstraint;
}

export const RATIO_ENTRIES: ConstraintEntry[] = [
  [1, 1],
  [4, 3],
  [3, 2],
  [16, 9],
  [16, 10],
  [9, 16],
].map(([rw, rh]) => ({ label: `${rw}:${rh}`, constraint: { kind: "ratio", rw, rh } }));

export const FIXED_ENTRIES: ConstraintEntry[] = [
  [1920, 1080],
  [1280, 720],
  [1080, 1080],
  [800, 600],
].map(([w, h]) => ({ label: `${w} × ${h}`, constraint: { kind: "fixed", w, h } }));

/** The custom size fields: digits only, as typed. */
export function digitsOnly(text: string): string {
  return text.replace(/\D/g, "");
}

/** {fixed, W, H} from the custom fields, or null unless both are above 0. */
export function customConstraint(widthText: string, heightText: string): SelectionConstraint | null {
  const w = Math.round(Number(widthText));
  const h = Math.round(Number(heightText));
  return widthText !== "" && heightText !== "" && w > 0 && h > 0 ? { kind: "fixed", w, h } : null;
}
