// The overlay's phases and how input moves between them, as a pure step: the controller measures the
// rectangles and acts on what a step asks for (confirm, cancel, open or close the panel).
import type { EditTarget } from "./editing";
import type { Point, Rect } from "./types";

export interface EditGesture {
  target: EditTarget;
  start: Point;
  startRect: Rect;
}

export type Phase =
  /** Waiting for a press: the toolbar, the crosshair, the hovered window, the keys. */
  | { kind: "idle" }
  /**
   * A page made ahead draws a selection and the toolbar for one frame while its window waits off the
   * screen, so that the first capture's toolbar and drag pay none of their first drawing.
   */
  | { kind: "rehearsing" }
  /** Window mode: pressed on the overlay itself; the release picks the window under it. */
  | { kind: "pointing" }
  /** A selection being dragged out from `start`. */
  | { kind: "dragging"; start: Point; confirmOnRelease: boolean }
  /** A recording's region with its panel open; `gesture` while it is moved or resized. */
  | { kind: "editing"; gesture: EditGesture | null; confirmOnRelease: boolean }
  /** Released before the session arrived: completed once the monitor is known. */
  | { kind: "pending"; rect: Rect }
  /** Sent: everything but Escape waits for the next reset. */
  | { kind: "completing" };

export const IDLE: Phase = { kind: "idle" };

export type PhaseEvent =
  | { kind: "press"; point: Point; windowMode: boolean; selection: Rect | null; target: EditTarget | null }
  | { kind: "release" }
  | { kind: "enter"; hasSelection: boolean }
  | { kind: "mode"; windowMode: boolean }
  | { kind: "panel-opened" }
  | { kind: "pend"; rect: Rect }
  | { kind: "complete" }
  | { kind: "rehearse" }
  | { kind: "rehearsed" }
  | { kind: "reset" };

/** What the controller does after a step. */
export type Effect =
  | { kind: "none" }
  /** Not one of the phase's inputs: the key goes on to the page. */
  | { kind: "unhandled" }
  | { kind: "close-panel" }
  | { kind: "end-drag"; start: Point; confirm: boolean }
  | { kind: "end-edit"; gesture: EditGesture; confirm: boolean }
  | { kind: "pick-window" }
  | { kind: "confirm-selection" };

export interface Step {
  phase: Phase;
  effect: Effect;
}

const NONE: Effect = { kind: "none" };
const stay = (phase: Phase, effect: Effect = NONE): Step => ({ phase, effect });

/** The button is down while these last: an Enter then waits for the release. */
export const isPressed = (p: Phase): boolean =>
  p.kind === "dragging" || p.kind === "pointing" || (p.kind === "editing" && p.gesture !== null);

export const isDragging = (p: Phase): boolean => p.kind === "dragging";
export const isPanelOpen = (p: Phase): boolean => p.kind === "editing";
export const editGesture = (p: Phase): EditGesture | null => (p.kind === "editing" ? p.gesture : null);

export function step(phase: Phase, event: PhaseEvent): Step {
  switch (event.kind) {
    case "press": {
      if (phase.kind === "completing") return stay(phase);
      if (event.windowMode) return stay({ kind: "pointing" });
      if (phase.kind === "editing" && event.selection !== null && event.target !== null) {
        const gesture = { target: event.target, start: event.point, startRect: event.selection };
        return stay({ kind: "editing", gesture, confirmOnRelease: false });
      }
      const dragging: Phase = { kind: "dragging", start: event.point, confirmOnRelease: false };
      return stay(dragging, phase.kind === "editing" ? { kind: "close-panel" } : NONE);
    }
    case "release":
      switch (phase.kind) {
        case "editing":
          return phase.gesture === null
            ? stay(phase)
            : stay({ kind: "editing", gesture: null, confirmOnRelease: false }, { kind: "end-edit", gesture: phase.gesture, confirm: phase.confirmOnRelease });
        case "pointing":
          return stay(IDLE, { kind: "pick-window" });
        case "dragging":
          return stay(IDLE, { kind: "end-drag", start: phase.start, confirm: phase.confirmOnRelease });
        default:
          return stay(phase);
      }
    case "enter":
      if (!event.hasSelection) return stay(phase, { kind: "unhandled" });
      // Keys and pointer events reach the page on separate queues, so an Enter typed after the release
      // can arrive before it: confirming now would take a half-dragged rectangle (or a one-point one,
      // which cancels). The release that is on its way confirms instead.
      if (phase.kind === "dragging" || (phase.kind === "editing" && phase.gesture !== null)) return stay({ ...phase, confirmOnRelease: true });
      return stay(phase, { kind: "confirm-selection" });
    case "mode":
      // A completion under way or waiting for its session, and a rehearsal, outlast another overlay's mode.
      if (phase.kind === "completing" || phase.kind === "pending" || phase.kind === "rehearsing") return stay(phase);
      // The button that is down still picks a window at its release.
      if (event.windowMode && isPressed(phase)) return stay({ kind: "pointing" }, phase.kind === "editing" ? { kind: "close-panel" } : NONE);
      return stay(IDLE, phase.kind === "editing" ? { kind: "close-panel" } : NONE);
    case "panel-opened":
      return stay({ kind: "editing", gesture: null, confirmOnRelease: false });
    case "pend":
      return phase.kind === "completing" ? stay(phase) : stay({ kind: "pending", rect: event.rect });
    case "complete":
      return stay({ kind: "completing" });
    case "rehearse":
      return stay(phase.kind === "idle" ? { kind: "rehearsing" } : phase);
    case "rehearsed":
      return stay(phase.kind === "rehearsing" ? IDLE : phase);
    case "reset":
      return stay(IDLE);
  }
}
