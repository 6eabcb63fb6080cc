// The application's own global key grabs, set aside while the settings page records a new shortcut (a
// grabbed key would never reach the page) and taken up again from the settings file afterwards.
import { invoke } from "./ipc";

export function pause(): Promise<null> {
  return invoke("plugin:global-shortcut|pause");
}

/** Registers the shortcuts of the settings file again; resolves to the accelerators that failed. */
export function resume(): Promise<string[]> {
  return invoke("plugin:global-shortcut|resume");
}

/** The accelerators that did not register at start or at the last save (another program may hold them). */
export function failures(): Promise<string[]> {
  return invoke("plugin:global-shortcut|failures");
}
