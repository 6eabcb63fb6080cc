// Dragging files out of a window into other applications.
import { invoke } from "./ipc";

export interface DragOptions {
  /** Paths of the files dragged. */
  item: string[];
  /** Path of the image shown under the pointer while dragging. */
  icon: string;
}

export type DragResult = "dropped" | "cancelled";

export interface DragEvent {
  result: DragResult;
}

/**
 * Starts a native drag of the files. The promise rejects when the drag cannot start; otherwise it resolves
 * when the drag ends, after onEvent has been told how it ended.
 */
export async function startDrag(options: DragOptions, onEvent?: (event: DragEvent) => void): Promise<void> {
  const ended = await invoke<DragEvent>("plugin:drag|start_drag", { item: options.item, icon: options.icon });
  onEvent?.(ended);
}
