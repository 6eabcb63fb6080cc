// The editor's document: annotations in image pixels of the loaded image (origin top-left).

export type LineKind = "arrow" | "line" | "ruler";
export type StrokeKind = "pencil" | "highlighter";
export type BoxKind = "rect" | "ellipse";
export type RedactionKind = "blur" | "pixelate";

export interface LineAnnotation {
  id: string;
  type: LineKind;
  points: number[];
  color: string;
  strokeWidth: number;
  x?: number;
  y?: number;
  dash?: boolean;
}

export interface StrokeAnnotation {
  id: string;
  type: StrokeKind;
  points: number[];
  color: string;
  strokeWidth: number;
  x?: number;
  y?: number;
}

export interface BoxAnnotation {
  id: string;
  type: BoxKind;
  x: number;
  y: number;
  width: number;
  height: number;
  color: string;
  strokeWidth: number;
  fill: string | null;
  rotation?: number;
}

export interface TextAnnotation {
  id: string;
  type: "text";
  x: number;
  y: number;
  text: string;
  fontSize: number;
  color: string;
  rotation?: number;
}

export interface CounterAnnotation {
  id: string;
  type: "counter";
  x: number;
  y: number;
  n: number;
  color: string;
  radius?: number;
}

export interface RedactionAnnotation {
  id: string;
  type: RedactionKind;
  x: number;
  y: number;
  width: number;
  height: number;
  strength?: number;
}

export interface SpotlightAnnotation {
  id: string;
  type: "spotlight";
  x: number;
  y: number;
  width: number;
  height: number;
  rotation?: number;
}

export type Annotation =
  | LineAnnotation
  | StrokeAnnotation
  | BoxAnnotation
  | TextAnnotation
  | CounterAnnotation
  | RedactionAnnotation
  | SpotlightAnnotation;

export type AnnotationType = Annotation["type"];

/** Any subset of the fields of any kind, as patches carry them. */
export type AnnotationFields = Partial<{
  [K in keyof LineAnnotation | keyof BoxAnnotation | keyof TextAnnotation | keyof CounterAnnotation | keyof RedactionAnnotation]: unknown;
}> &
  Record<string, unknown>;

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** The tools: selecting, cropping, and one per annotation kind. */
export type ToolId = "select" | "crop" | AnnotationType;

export const PALETTE = ["#FF3B30", "#FF9F0A", "#FFCC00", "#34C759", "#007AFF", "#AF52DE", "#1D1D1F", "#FFFFFF"] as const;
export const SIZE_STEPS = [2, 4, 6] as const;

export interface Snapshot {
  annotations: Annotation[];
  crop: Rect | null;
  counterNext: number;
}
