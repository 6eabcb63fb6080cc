// Numbered badges: placed by a click, numbered in document order (geometry's renumberCounters).
import { counterRadiusFor } from "../geometry";
import type { CounterAnnotation } from "../types";
import { colour, finite, positive } from "./fields";
import { unchanged, type KindRules } from "./kindRules";

export const counterKind: KindRules<CounterAnnotation> = {
  tool: { label: "Counter", key: "N" },
  layer: "vector",
  make: {
    by: "click",
    place: (store, x, y) => {
      store.getState().addCounter(x, y);
      return null;
    },
  },
  restore: (r, id) => {
    if (!finite(r.x) || !finite(r.y) || !finite(r.n) || !colour(r.color)) return null;
    const a: CounterAnnotation = { id, type: "counter", x: r.x, y: r.y, n: Math.round(r.n), color: r.color };
    if (r.radius !== undefined) {
      if (!positive(r.radius)) return null;
      a.radius = r.radius;
    }
    return a;
  },
  recolour: (a, color) => ({ ...a, color }),
  resize: (a, step, k) => ({ ...a, radius: counterRadiusFor(step, k) }),
  refill: unchanged,
  node: { rotatable: false, centred: false, scales: "none", frame: "border", keepRatio: true, follows: false },
};
