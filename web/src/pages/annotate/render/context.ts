// What the annotation nodes share: the store, the scale, and whether the pointer pans instead.
import type Konva from "konva";
import { createContext, useContext } from "react";
import { useStore } from "zustand";
import type { AnnotationState, AnnotationStore } from "../doc/store";

export interface EditorContextValue {
  store: AnnotationStore;
  /** Screen pixels per image pixel. */
  scale: number;
  /** Space held: presses pan and annotations do not drag. */
  spaceHeld: boolean;
  accent: string;
  /** A double click on a text in the select tool. */
  editText(id: string): void;
}

export const EditorContext = createContext<EditorContextValue | null>(null);

export function useEditor(): EditorContextValue {
  const ctx = useContext(EditorContext);
  if (!ctx) throw new Error("annotation nodes need the editor context");
  return ctx;
}

export function useEditorState<T>(selector: (s: AnnotationState) => T): T {
  return useStore(useEditor().store, selector);
}

export type KonvaEvent<E = MouseEvent> = Konva.KonvaEventObject<E>;
