// Every annotation kind and its rules, in toolbar order. A kind added to `Annotation` (doc/types.ts)
// must be added here and to KIND_VIEWS (render/kinds) before the page compiles.
import type { Annotation, AnnotationType, RedactionAnnotation, ToolId } from "../types";
import { boxKind } from "./box";
import { counterKind } from "./counter";
import { lineKind } from "./line";
import { redactionKind } from "./redaction";
import type { KindRules, KindTable, SavedRecord } from "./kindRules";
import { spotlightKind } from "./spotlight";
import { strokeKind } from "./stroke";
import { textKind } from "./text";

export const KINDS: KindTable = {
  arrow: lineKind("arrow"),
  rect: boxKind("rect"),
  ellipse: boxKind("ellipse"),
  line: lineKind("line"),
  ruler: lineKind("ruler"),
  pencil: strokeKind("pencil"),
  text: textKind,
  highlighter: strokeKind("highlighter"),
  blur: redactionKind("blur"),
  pixelate: redactionKind("pixelate"),
  spotlight: spotlightKind,
  counter: counterKind,
};

export const isKind = (t: unknown): t is AnnotationType => typeof t === "string" && Object.hasOwn(KINDS, t);

/** The rules of an annotation's own kind, typed for any annotation. */
export const rulesOf = (a: Annotation): KindRules<Annotation> => KINDS[a.type] as unknown as KindRules<Annotation>;

/** The saved record rebuilt by its kind; null for an unknown kind or a bad field. */
export const restoreKind = (r: SavedRecord, id: string): Annotation | null => (isKind(r.type) ? KINDS[r.type].restore(r, id) : null);

/** Burned into the base image: drawn on its own layer and never saved as a record. */
export const isRedaction = (a: Annotation): a is RedactionAnnotation => KINDS[a.type].layer === "redaction";

export interface ToolInfo {
  id: ToolId;
  label: string;
  key: string;
}

/** Toolbar order: the two tools that make no annotation, then every kind. */
export const TOOLS: readonly ToolInfo[] = [
  { id: "select", label: "Select", key: "V" },
  { id: "crop", label: "Crop", key: "C" },
  ...(Object.keys(KINDS) as AnnotationType[]).map((id) => ({ id, ...KINDS[id].tool })),
];
