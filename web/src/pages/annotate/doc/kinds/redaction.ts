// Blur and pixelate: boxes of the image burned into the base image, so never saved as records.
import { isTiny, strengthFor } from "../geometry";
import type { RedactionAnnotation, RedactionKind } from "../types";
import { boxOf, positive } from "./fields";
import { byDrag, unchanged, type KindRules } from "./kindRules";

const TOOLS: Record<RedactionKind, KindRules<RedactionAnnotation>["tool"]> = {
  blur: { label: "Blur (destructive on export)", key: "B" },
  pixelate: { label: "Pixelate (destructive on export)", key: "X" },
};

export function redactionKind<T extends RedactionKind>(type: T): KindRules<RedactionAnnotation & { type: T }> {
  return {
    tool: TOOLS[type],
    layer: "redaction",
    make: byDrag(({ box }, _style, id) => (isTiny(box) ? null : { id, type, ...box })),
    restore: (r, id) => {
      const b = boxOf(r);
      if (!b) return null;
      const a: RedactionAnnotation & { type: T } = { id, type, ...b };
      if (r.strength !== undefined) {
        if (!positive(r.strength)) return null;
        a.strength = r.strength;
      }
      return a;
    },
    recolour: unchanged,
    resize: (a, step) => ({ ...a, strength: strengthFor(step) }),
    refill: unchanged,
    node: { rotatable: false, centred: false, scales: "box", frame: "sides", keepRatio: true, follows: false },
  };
}
