// Start at log-in (the native side registers the launch with --hidden).
import { invoke } from "./ipc";

export function enable(): Promise<void> {
  return invoke("plugin:autostart|enable");
}

export function disable(): Promise<void> {
  return invoke("plugin:autostart|disable");
}

export function isEnabled(): Promise<boolean> {
  return invoke("plugin:autostart|is_enabled");
}
