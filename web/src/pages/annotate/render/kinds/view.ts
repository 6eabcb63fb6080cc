// What an annotation kind draws: its node in the document, its shape while it is dragged out, and its
// toolbar icon. Every kind has one in KIND_VIEWS (./index.tsx).
import type { ComponentType, ReactNode } from "react";
import type { AnnotationOf } from "../../doc/kinds/kindRules";
import type { Annotation, AnnotationType } from "../../doc/types";
import type { LiveShape } from "../../tools/liveShape";

/** The style controls as a live shape is drawn with them; `strokeWidth` is at the image's size factor. */
export interface LiveLook {
  color: string;
  strokeWidth: number;
  filled: boolean;
  /** Screen pixels per image pixel, for marks of a fixed size on screen. */
  scale: number;
}

export interface LiveProps {
  live: LiveShape;
  look: LiveLook;
}

export interface KindView<A extends Annotation> {
  Node: ComponentType<{ a: A; image: HTMLImageElement }>;
  /** The shape while it is dragged out; null for a kind placed by a click. */
  Live: ComponentType<LiveProps> | null;
  icon: ReactNode;
}

export type ViewTable = { [T in AnnotationType]: KindView<AnnotationOf<T>> };
