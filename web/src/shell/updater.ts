// Signed updates: the native side fetches the release description, checks the signature and installs.
import { invoke } from "./ipc";

export interface UpdateInfo {
  version: string;
  currentVersion: string;
  /** Release notes; may be empty. */
  notes: string;
  date: string | null;
  /** The package manager that updates this copy ("apt"), when a package installed it. */
  managedBy?: string | null;
}

export class Update implements UpdateInfo {
  readonly version: string;
  readonly currentVersion: string;
  readonly notes: string;
  readonly date: string | null;
  readonly managedBy: string | null;

  constructor(info: UpdateInfo) {
    this.version = info.version;
    this.currentVersion = info.currentVersion;
    this.notes = info.notes ?? "";
    this.date = info.date ?? null;
    this.managedBy = info.managedBy ?? null;
  }

  /** Downloads the offered update, verifies it and runs the installer; restart() follows. */
  downloadAndInstall(): Promise<void> {
    return invoke("plugin:updater|download_and_install", { version: this.version });
  }
}

/** The offered update, or null when this version is current. */
export async function check(): Promise<Update | null> {
  const info = await invoke<UpdateInfo | null>("plugin:updater|check");
  return info ? new Update(info) : null;
}
