// Saving the settings page's changes: 250 ms after the last change, one save at a time, only the keys this
// page changed laid over the file as it is now (another window may have changed other keys meanwhile).
import type { Settings } from "../../shared/settings";

export const SAVE_DELAY_MS = 250;

export interface SaverDeps {
  /** The settings as the file holds them now. */
  load(): Promise<Settings>;
  /** Writes the whole object; resolves to the shortcuts that failed to register. */
  save(settings: Settings): Promise<string[]>;
  /** The page's current values. */
  current(): Settings;
  onSaved(failures: string[]): void;
  onError(error: unknown): void;
}

export class SettingsSaver {
  private readonly changed = new Set<keyof Settings>();
  private timer: ReturnType<typeof setTimeout> | undefined;
  private running: Promise<void> | undefined;
  // A save was asked for while one was running: run once more afterwards, with the newest values.
  private again = false;

  constructor(private readonly deps: SaverDeps) {}

  /** Marks keys as changed by this page and (re)starts the pause before saving. */
  changedKeys(keys: readonly (keyof Settings)[]): void {
    for (const key of keys) this.changed.add(key);
    if (this.timer !== undefined) clearTimeout(this.timer);
    this.timer = setTimeout(() => {
      this.timer = undefined;
      void this.start();
    }, SAVE_DELAY_MS);
  }

  get pending(): boolean {
    return this.timer !== undefined || this.running !== undefined;
  }

  /** Saves a change still waiting for its pause now; resolves when no save is pending or running. */
  async flush(): Promise<void> {
    if (this.timer !== undefined) {
      clearTimeout(this.timer);
      this.timer = undefined;
      void this.start();
    }
    while (this.running) await this.running;
  }

  private start(): Promise<void> {
    if (this.running) {
      this.again = true;
      return this.running;
    }
    this.running = this.run();
    return this.running;
  }

  private async run(): Promise<void> {
    try {
      do {
        this.again = false;
        try {
          const fresh = await this.deps.load();
          const current = this.deps.current();
          const merged = { ...fresh } as Record<string, unknown>;
          for (const key of this.changed) merged[key] = current[key];
          const failures = await this.deps.save(merged as unknown as Settings);
          this.deps.onSaved(failures);
        } catch (err) {
          this.deps.onError(err);
        }
      } while (this.again);
    } finally {
      // In the same step as the last check of `again`, so a request cannot slip in between.
      this.running = undefined;
    }
  }
}
