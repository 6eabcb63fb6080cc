// Texts: placed by a click with a field open over them; the placing is one history entry that the
// field's commit closes (tools/text.ts).
import { fontSizeFor, newId } from "../geometry";
import type { AnnotationStore } from "../store";
import type { TextAnnotation } from "../types";
import { colour, finite, positive, rotationOf, text as isText } from "./fields";
import { unchanged, type KindRules } from "./kindRules";

/** A new text with its field open: one history entry, closed by the field's commit. */
export function placeText(store: AnnotationStore, x: number, y: number): string {
  const s = store.getState();
  const id = newId();
  s.beginHistory();
  s.addNoHistory({ id, type: "text", x, y, text: "", fontSize: fontSizeFor(s.strokeWidth, s.sizeScale), color: s.color });
  s.setEditingText(id);
  return id;
}

export const textKind: KindRules<TextAnnotation> = {
  tool: { label: "Text", key: "T" },
  layer: "vector",
  make: {
    by: "click",
    place: (store, x, y) => placeText(store, x, y),
  },
  restore: (r, id) => {
    if (!finite(r.x) || !finite(r.y) || !isText(r.text) || !positive(r.fontSize) || !colour(r.color)) return null;
    return { id, type: "text", x: r.x, y: r.y, text: r.text, fontSize: r.fontSize, color: r.color, ...rotationOf(r) };
  },
  recolour: (a, color) => ({ ...a, color }),
  resize: (a, step, k) => ({ ...a, fontSize: fontSizeFor(step, k) }),
  refill: unchanged,
  node: { rotatable: true, centred: false, scales: "font", frame: "corners", keepRatio: true, follows: false },
};
