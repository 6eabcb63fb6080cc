// File and message dialogs, shown by the native side over the calling window.
import { invoke } from "./ipc";

export interface DialogFilter {
  name: string;
  /** Extensions without the dot: ["jpg", "jpeg"]. */
  extensions: string[];
  /** File-name patterns besides the extensions, e.g. ["ffmpeg*"] for a program without one. */
  patterns?: string[];
}

export interface OpenDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
  /** Pick a folder instead of a file. */
  directory?: boolean;
  multiple?: boolean;
}

export interface SaveDialogOptions {
  title?: string;
  /** A file name, or a path whose folder the dialog opens in. */
  defaultPath?: string;
  filters?: DialogFilter[];
}

export type MessageKind = "info" | "warning" | "error";

export interface MessageOptions {
  title?: string;
  kind?: MessageKind;
}

/** The chosen path (a list with multiple), or null when the user cancels. */
export function open(options: OpenDialogOptions & { multiple: true }): Promise<string[] | null>;
export function open(options?: OpenDialogOptions): Promise<string | null>;
export function open(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return invoke("plugin:dialog|open", { ...options });
}

/** The chosen destination, or null when the user cancels. */
export function save(options: SaveDialogOptions = {}): Promise<string | null> {
  return invoke("plugin:dialog|save", { ...options });
}

export function message(text: string, options: MessageOptions = {}): Promise<void> {
  return invoke("plugin:dialog|message", { message: text, ...options });
}

/** true when the user confirms. */
export function confirm(text: string, options: MessageOptions = {}): Promise<boolean> {
  return invoke("plugin:dialog|confirm", { message: text, ...options });
}
