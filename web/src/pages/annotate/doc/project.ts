// The project file: the base image (the region with redactions burned in) and the remaining annotations.
// Reading is tolerant: a project that cannot give a base image counts as absent, and each annotation is
// rebuilt from the fields its kind knows, so one bad record is dropped instead of locking the editor.
import { newId, normaliseRotation } from "./geometry";
import { isRedaction, type Annotation, type AnnotationType, type Rect } from "./types";

export interface LoadedProject {
  baseImage: string;
  annotations: Annotation[];
}

/** Annotations as saved: no redactions, x/y moved into the cropped base image. */
export function projectAnnotations(list: readonly Annotation[], crop: Rect | null): Annotation[] {
  const dx = crop ? -crop.x : 0;
  const dy = crop ? -crop.y : 0;
  return list
    .filter((a) => !isRedaction(a.type))
    .map((a) => ({ ...a, x: (a.x ?? 0) + dx, y: (a.y ?? 0) + dy }) as Annotation);
}

/** The compact JSON text of a project. */
export function encodeProject(baseImage: string, list: readonly Annotation[], crop: Rect | null, now: Date): string {
  return JSON.stringify({
    version: 1,
    createdAt: now.toISOString(),
    baseImage,
    annotations: projectAnnotations(list, crop),
  });
}

const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
const text = (v: unknown): v is string => typeof v === "string";
const colour = (v: unknown): v is string => typeof v === "string" && v.length > 0 && v.length <= 64;

function pointsOf(v: unknown, min: number, exact?: number): number[] | null {
  if (!Array.isArray(v) || v.length % 2 !== 0 || v.length < min * 2) return null;
  if (exact !== undefined && v.length !== exact * 2) return null;
  return v.every(finite) ? v.slice() : null;
}

/** One saved record rebuilt from its kind's fields, or null when a required field is missing or bad. */
export function restoreAnnotation(raw: unknown, seen: Set<string>): Annotation | null {
  if (typeof raw !== "object" || raw === null || Array.isArray(raw)) return null;
  const r = raw as Record<string, unknown>;
  const type = r.type as AnnotationType;
  const id = text(r.id) && r.id.length > 0 && r.id.length <= 100 && !seen.has(r.id) ? r.id : newId();
  seen.add(id);
  const offset = () => {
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
  };
  const box = () =>
    finite(r.x) && finite(r.y) && finite(r.width) && finite(r.height) && r.width >= 0 && r.height >= 0
      ? { x: r.x, y: r.y, width: r.width, height: r.height }
      : null;
  const rotation = () => (finite(r.rotation) ? { rotation: normaliseRotation(r.rotation) } : {});
  const positiveWidth = finite(r.strokeWidth) && r.strokeWidth > 0;

  switch (type) {
    case "arrow":
    case "line":
    case "ruler":
    case "pencil":
    case "highlighter": {
      const line = type === "arrow" || type === "line" || type === "ruler";
      const points = pointsOf(r.points, line ? 2 : 2, line ? 2 : undefined);
      const o = offset();
      if (!points || !o || !colour(r.color) || !positiveWidth) return null;
      const a = { id, type, points, color: r.color, strokeWidth: r.strokeWidth as number, ...o } as Annotation;
      if ((type === "arrow" || type === "line") && r.dash === true) (a as { dash?: boolean }).dash = true;
      return a;
    }
    case "rect":
    case "ellipse": {
      const b = box();
      if (!b || !colour(r.color) || !positiveWidth) return null;
      const fill = r.fill === null || r.fill === undefined ? null : colour(r.fill) ? r.fill : undefined;
      if (fill === undefined) return null;
      return { id, type, ...b, color: r.color, strokeWidth: r.strokeWidth as number, fill, ...rotation() };
    }
    case "text":
      if (!finite(r.x) || !finite(r.y) || !text(r.text) || !finite(r.fontSize) || r.fontSize <= 0 || !colour(r.color)) return null;
      return { id, type, x: r.x, y: r.y, text: r.text, fontSize: r.fontSize, color: r.color, ...rotation() };
    case "counter": {
      if (!finite(r.x) || !finite(r.y) || !finite(r.n) || !colour(r.color)) return null;
      const a: Annotation = { id, type, x: r.x, y: r.y, n: Math.round(r.n), color: r.color };
      if (r.radius !== undefined) {
        if (!finite(r.radius) || r.radius <= 0) return null;
        a.radius = r.radius;
      }
      return a;
    }
    case "blur":
    case "pixelate": {
      const b = box();
      if (!b) return null;
      const a: Annotation = { id, type, ...b };
      if (r.strength !== undefined) {
        if (!finite(r.strength) || r.strength <= 0) return null;
        a.strength = r.strength;
      }
      return a;
    }
    case "spotlight": {
      const b = box();
      return b ? { id, type, ...b, ...rotation() } : null;
    }
    default:
      return null;
  }
}

/**
 * The project in a saved text, or null when it holds none that can be opened (empty, not JSON, no
 * image data URL): the capture itself is then loaded, and the next save writes a sound project again.
 */
export function parseProject(textValue: string | null): LoadedProject | null {
  if (textValue === null || textValue.trim() === "") return null;
  let parsed: unknown;
  try {
    parsed = JSON.parse(textValue);
  } catch {
    return null;
  }
  if (typeof parsed !== "object" || parsed === null || Array.isArray(parsed)) return null;
  const p = parsed as Record<string, unknown>;
  if (typeof p.baseImage !== "string" || !/^data:image\/[a-z+.-]+;base64,./i.test(p.baseImage)) return null;
  const seen = new Set<string>();
  const annotations = Array.isArray(p.annotations)
    ? p.annotations.map((r) => restoreAnnotation(r, seen)).filter((a): a is Annotation => a !== null)
    : [];
  return { baseImage: p.baseImage, annotations };
}

/** Standard padded base64 of a text's UTF-8 bytes, in chunks (a spread of a large array overflows). */
export function utf8ToBase64(value: string): string {
  // A project is mostly its base image, which is ASCII: there the characters are the UTF-8 bytes and
  // btoa takes them as they are. Only from the first other character on (cut at a multiple of 3 bytes,
  // so the two base64 texts join) are the bytes made one by one.
  const wide = value.search(/[^\x00-\x7f]/);
  if (wide < 0) return btoa(value);
  const head = wide - (wide % 3);
  const bytes = new TextEncoder().encode(value.slice(head));
  let binary = "";
  const CHUNK = 0x8000;
  for (let i = 0; i < bytes.length; i += CHUNK) binary += String.fromCharCode(...bytes.subarray(i, i + CHUNK));
  return btoa(value.slice(0, head)) + btoa(binary);
}

/** The base64 part of a data URL of the given media type, or null when it is not one (or empty). */
export function dataUrlPayload(url: unknown, mediaType: string): string | null {
  if (typeof url !== "string") return null;
  const prefix = `data:${mediaType};base64,`;
  if (!url.startsWith(prefix)) return null;
  const payload = url.slice(prefix.length);
  return payload.length > 0 ? payload : null;
}
