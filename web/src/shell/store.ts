// Key-value store files in the application data folder ("settings.json"), kept by the native store plugin.
// The native side holds one store per path for the whole process, so every page sees the same values.
import { invoke } from "./ipc";

export interface StoreOptions {
  /** false: only save() writes the file; true: save 100 ms after the last change; a number: after that many ms. */
  autoSave?: boolean | number;
  /** Values that get() answers for keys the store lacks. */
  defaults?: Record<string, unknown>;
}

interface GetReply {
  exists: boolean;
  value: unknown;
}

export class Store {
  readonly path: string;
  private readonly options: StoreOptions;
  private saveTimer: ReturnType<typeof setTimeout> | undefined;

  private constructor(path: string, options: StoreOptions) {
    this.path = path;
    this.options = options;
  }

  /** Opens (or re-uses) the store of that path on the native side. */
  static async load(path: string, options: StoreOptions = {}): Promise<Store> {
    await invoke("plugin:store|load", { path });
    return new Store(path, options);
  }

  async get<T = unknown>(key: string): Promise<T | undefined> {
    const reply = await invoke<GetReply>("plugin:store|get", { path: this.path, key });
    if (reply.exists) return reply.value as T;
    const defaults = this.options.defaults;
    return defaults && Object.hasOwn(defaults, key) ? (defaults[key] as T) : undefined;
  }
  async set(key: string, value: unknown): Promise<void> {
    await invoke("plugin:store|set", { path: this.path, key, value });
    this.changed();
  }
  has(key: string): Promise<boolean> {
    return invoke("plugin:store|has", { path: this.path, key });
  }
  async delete(key: string): Promise<boolean> {
    const removed = await invoke<boolean>("plugin:store|delete", { path: this.path, key });
    this.changed();
    return removed;
  }
  keys(): Promise<string[]> {
    return invoke("plugin:store|keys", { path: this.path });
  }
  entries<T = unknown>(): Promise<Record<string, T>> {
    return invoke("plugin:store|entries", { path: this.path });
  }
  async clear(): Promise<void> {
    await invoke("plugin:store|clear", { path: this.path });
    this.changed();
  }
  /** Re-reads the file from disk, dropping unsaved changes. */
  reload(): Promise<void> {
    return invoke("plugin:store|reload", { path: this.path });
  }
  save(): Promise<void> {
    clearTimeout(this.saveTimer);
    this.saveTimer = undefined;
    return invoke("plugin:store|save", { path: this.path });
  }

  private changed(): void {
    const autoSave = this.options.autoSave;
    if (autoSave === undefined || autoSave === false) return;
    const delay_ms = autoSave === true ? 100 : autoSave;
    clearTimeout(this.saveTimer);
    this.saveTimer = setTimeout(() => {
      this.save().catch((err) => console.error(`store ${this.path}: auto-save failed`, err));
    }, delay_ms);
  }
}

/** A store opened on first use; every later call shares that one opening. */
export class LazyStore {
  readonly path: string;
  private readonly options: StoreOptions;
  private opening: Promise<Store> | undefined;

  constructor(path: string, options: StoreOptions = {}) {
    this.path = path;
    this.options = options;
  }

  init(): Promise<Store> {
    this.opening ??= Store.load(this.path, this.options);
    return this.opening;
  }

  async get<T = unknown>(key: string): Promise<T | undefined> {
    return (await this.init()).get<T>(key);
  }
  async set(key: string, value: unknown): Promise<void> {
    return (await this.init()).set(key, value);
  }
  async has(key: string): Promise<boolean> {
    return (await this.init()).has(key);
  }
  async delete(key: string): Promise<boolean> {
    return (await this.init()).delete(key);
  }
  async keys(): Promise<string[]> {
    return (await this.init()).keys();
  }
  async entries<T = unknown>(): Promise<Record<string, T>> {
    return (await this.init()).entries<T>();
  }
  async clear(): Promise<void> {
    return (await this.init()).clear();
  }
  async reload(): Promise<void> {
    return (await this.init()).reload();
  }
  async save(): Promise<void> {
    return (await this.init()).save();
  }
}
