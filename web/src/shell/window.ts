// The current window's operations. The native side knows which window asks from the web view the request
// comes from, so no label is sent; positions and sizes are physical pixels.
import { invoke } from "./ipc";

export interface PhysicalPosition {
  x: number;
  y: number;
}

export interface PhysicalSize {
  width: number;
  height: number;
}

export class CurrentWindow {
  /** The window's own label, defined by the native side before any page script runs. */
  readonly label: string;

  constructor(label: string) {
    this.label = label;
  }

  close(): Promise<boolean> {
    return invoke("plugin:window|close");
  }
  /** A page kept for re-use closes so: its window leaves the screen and waits in standby (or is closed). */
  closeToStandby(): Promise<boolean> {
    return invoke("plugin:window|close_to_standby");
  }
  show(): Promise<boolean> {
    return invoke("plugin:window|show");
  }
  hide(): Promise<boolean> {
    return invoke("plugin:window|hide");
  }
  setFocus(): Promise<boolean> {
    return invoke("plugin:window|set_focus");
  }
  isVisible(): Promise<boolean> {
    return invoke("plugin:window|is_visible");
  }
  /** A page made ahead is loaded and waits for the native side to hand it its state. */
  reportStandby(): Promise<null> {
    return invoke("plugin:window|standby");
  }
  startDragging(): Promise<boolean> {
    return invoke("plugin:window|start_dragging");
  }
  setPosition(x: number, y: number): Promise<boolean> {
    return invoke("plugin:window|set_position", { x, y });
  }
  setSize(width: number, height: number): Promise<boolean> {
    return invoke("plugin:window|set_size", { width, height });
  }
  outerPosition(): Promise<PhysicalPosition> {
    return invoke("plugin:window|outer_position");
  }
  innerSize(): Promise<PhysicalSize> {
    return invoke("plugin:window|inner_size");
  }
  scaleFactor(): Promise<number> {
    return invoke("plugin:window|scale_factor");
  }
  /** Click-through: while on, pointer events pass to whatever lies below the window. */
  setIgnoreCursorEvents(ignore: boolean): Promise<boolean> {
    return invoke("plugin:window|set_ignore_cursor_events", { ignore });
  }
}

export function currentLabel(): string {
  return window.__MORVANE__?.label ?? "";
}

export function getCurrentWindow(): CurrentWindow {
  return new CurrentWindow(currentLabel());
}

/** The pointer's position on the desktop, in physical pixels. */
export function cursorPosition(): Promise<PhysicalPosition> {
  return invoke("plugin:window|cursor_position");
}
