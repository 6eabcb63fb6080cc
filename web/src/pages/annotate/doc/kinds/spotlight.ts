// Spotlights: boxes cut out of one dimming over the region; the cut-out follows while one moves.
import { isTiny } from "../geometry";
import type { SpotlightAnnotation } from "../types";
import { boxOf, rotationOf } from "./fields";
import { byDrag, unchanged, type KindRules } from "./kindRules";

export const spotlightKind: KindRules<SpotlightAnnotation> = {
  tool: { label: "Spotlight", key: "S" },
  layer: "cut-out",
  make: byDrag(({ box }, _style, id) => (isTiny(box) ? null : { id, type: "spotlight", ...box })),
  restore: (r, id) => {
    const b = boxOf(r);
    return b ? { id, type: "spotlight", ...b, ...rotationOf(r) } : null;
  },
  recolour: unchanged,
  resize: unchanged,
  refill: unchanged,
  node: { rotatable: true, centred: false, scales: "box", frame: "sides", keepRatio: false, follows: true },
};
