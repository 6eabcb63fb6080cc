// The page's keys as actions. Letters fall back to the physical key, so shortcuts work on non-Latin
// layouts too.
import { TOOLS } from "../doc/kinds";
import type { ToolId } from "../doc/types";

export type KeyAction =
  | { kind: "undo" }
  | { kind: "redo" }
  | { kind: "selectAll" }
  | { kind: "duplicate" }
  | { kind: "copy" }
  | { kind: "done" }
  | { kind: "delete" }
  | { kind: "nudge"; dx: number; dy: number }
  | { kind: "closePopover" }
  | { kind: "applyCrop" }
  | { kind: "applyCropAtRelease" }
  | { kind: "discardCrop" }
  | { kind: "dropLive" }
  | { kind: "clearSelection" }
  | { kind: "tool"; tool: ToolId };

export interface KeyInput {
  key: string;
  code: string;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

export interface KeyContext {
  hasSelection: boolean;
  pendingCrop: boolean;
  /** The button is down on the crop: drawing it, or moving or resizing the pending one. */
  cropDragging: boolean;
  liveShape: boolean;
  popoverOpen: boolean;
}

/** The Latin letter of a key press: its character, else the letter of its physical key. */
export function letterOf(e: Pick<KeyInput, "key" | "code">): string | null {
  if (/^[a-z]$/i.test(e.key)) return e.key.toLowerCase();
  const m = /^Key([A-Z])$/.exec(e.code);
  return m ? m[1].toLowerCase() : null;
}

const TOOL_BY_KEY = new Map(TOOLS.map((t) => [t.key.toLowerCase(), t.id]));
const ARROWS: Record<string, [number, number]> = {
  ArrowLeft: [-1, 0],
  ArrowRight: [1, 0],
  ArrowUp: [0, -1],
  ArrowDown: [0, 1],
};

/** The action of a key press (null: the page does not handle it). */
export function keyAction(e: KeyInput, ctx: KeyContext): KeyAction | null {
  const letter = letterOf(e);
  if (e.ctrlKey) {
    if (letter === "z") return e.shiftKey ? { kind: "redo" } : { kind: "undo" };
    if (letter === "y") return { kind: "redo" };
    if (letter === "a") return { kind: "selectAll" };
    if (letter === "d") return { kind: "duplicate" };
    if (letter === "c") return { kind: "copy" };
    if (letter === "s") return { kind: "done" };
    return null;
  }
  switch (e.key) {
    case "Escape":
      if (ctx.popoverOpen) return { kind: "closePopover" };
      if (ctx.pendingCrop) return { kind: "discardCrop" };
      if (ctx.liveShape) return { kind: "dropLive" };
      return { kind: "clearSelection" };
    case "Enter":
      // The browser queues keys apart from pointer events: on a busy machine an Enter typed after the
      // release can come first, and the crop it means is the one the release leaves.
      if (ctx.cropDragging) return { kind: "applyCropAtRelease" };
      return ctx.pendingCrop ? { kind: "applyCrop" } : null;
    case "Delete":
    case "Backspace":
      return { kind: "delete" };
  }
  const arrow = ARROWS[e.key];
  if (arrow) {
    if (!ctx.hasSelection) return null;
    const step = e.shiftKey ? 10 : 1;
    return { kind: "nudge", dx: arrow[0] * step, dy: arrow[1] * step };
  }
  if (!e.altKey && letter) {
    const tool = TOOL_BY_KEY.get(letter);
    if (tool) return { kind: "tool", tool };
  }
  return null;
}
