// The project file: the base image (the region with redactions burned in) and the remaining annotations.
// Reading is tolerant: a project that cannot give a base image counts as absent, and each annotation is
// rebuilt from the fields its kind knows, so one bad record is dropped instead of locking the editor.
import { newId } from "./geometry";
import { isRedaction, restoreKind } from "./kinds";
import type { Annotation, Rect } from "./types";

export interface LoadedProject {
  baseImage: string;
  annotations: Annotation[];
}

/** Annotations as saved: no redactions, x/y moved into the cropped base image. */
export function projectAnnotations(list: readonly Annotation[], crop: Rect | null): Annotation[] {
  const dx = crop ? -crop.x : 0;
  const dy = crop ? -crop.y : 0;
  return list
    .filter((a) => !isRedaction(a))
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

/** One saved record rebuilt by its kind, or null when the kind is unknown or a field is missing or bad. */
export function restoreAnnotation(raw: unknown, seen: Set<string>): Annotation | null {
  if (typeof raw !== "object" || raw === null || Array.isArray(raw)) return null;
  const r = raw as Record<string, unknown>;
  const id = typeof r.id === "string" && r.id.length > 0 && r.id.length <= 100 && !seen.has(r.id) ? r.id : newId();
  seen.add(id);
  return restoreKind(r, id);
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
