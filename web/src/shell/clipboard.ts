// Text on the clipboard (images go through the capture commands, which copy on the native side).
import { invoke } from "./ipc";

export function writeText(text: string): Promise<void> {
  return invoke("plugin:clipboard|write_text", { text });
}
