// Every annotation kind's view, keyed as KINDS (doc/kinds) is: a kind without one does not compile.
import type { ComponentType } from "react";
import type { Annotation } from "../../doc/types";
import { boxView } from "./BoxKinds";
import { counterView } from "./CounterNode";
import { lineView } from "./LineKinds";
import { redactionView } from "./Redaction";
import { spotlightView } from "./Spotlight";
import { strokeView } from "./StrokeKinds";
import { textView } from "./TextNode";
import type { KindView, ViewTable } from "./view";

export const KIND_VIEWS: ViewTable = {
  arrow: lineView("arrow"),
  rect: boxView("rect"),
  ellipse: boxView("ellipse"),
  line: lineView("line"),
  ruler: lineView("ruler"),
  pencil: strokeView("pencil"),
  text: textView,
  highlighter: strokeView("highlighter"),
  blur: redactionView("blur"),
  pixelate: redactionView("pixelate"),
  spotlight: spotlightView,
  counter: counterView,
};

/** The view of an annotation's own kind, typed for any annotation. */
export const viewOf = (a: Annotation): KindView<Annotation> => KIND_VIEWS[a.type] as unknown as KindView<Annotation>;

/** One annotation's node, drawn by its kind. */
export function AnnotationNode({ a, image }: { a: Annotation; image: HTMLImageElement }) {
  const Node: ComponentType<{ a: Annotation; image: HTMLImageElement }> = viewOf(a).Node;
  return <Node a={a} image={image} />;
}
