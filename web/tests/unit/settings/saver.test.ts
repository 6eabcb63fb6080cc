import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DEFAULT_SETTINGS, type Settings } from "../../../src/shared/settings";
import { SAVE_DELAY_MS, SettingsSaver } from "../../../src/pages/settings/saver";

interface Deferred<T> {
  promise: Promise<T>;
  resolve(value: T): void;
  reject(err: unknown): void;
}
function deferred<T>(): Deferred<T> {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((ok, fail) => ((resolve = ok), (reject = fail)));
  return { promise, resolve, reject };
}

const copy = (): Settings => ({ ...DEFAULT_SETTINGS, shortcuts: { ...DEFAULT_SETTINGS.shortcuts }, ocrLanguages: [...DEFAULT_SETTINGS.ocrLanguages] });

/** A saver over a file held in memory; saves can be held open to test overlapping ones. */
function harness(options: { holdSaves?: boolean } = {}) {
  let file: Settings = copy();
  let page: Settings = copy();
  const saved: Settings[] = [];
  const held: Deferred<string[]>[] = [];
  const onSaved = vi.fn<(failures: string[]) => void>();
  const onError = vi.fn<(err: unknown) => void>();
  let failNext: string | null = null;
  const saver = new SettingsSaver({
    load: async () => structuredClone(file),
    save: async (s) => {
      if (failNext !== null) {
        const text = failNext;
        failNext = null;
        throw text;
      }
      saved.push(structuredClone(s));
      file = structuredClone(s);
      if (!options.holdSaves) return [];
      const d = deferred<string[]>();
      held.push(d);
      return d.promise;
    },
    current: () => page,
    onSaved,
    onError,
  });
  return {
    saver,
    saved,
    held,
    onSaved,
    onError,
    /** A change on the page, as the page makes it. */
    change(patch: Partial<Settings>) {
      page = { ...page, ...patch };
      saver.changedKeys(Object.keys(patch) as (keyof Settings)[]);
    },
    /** A change made elsewhere (the OCR window) straight to the file. */
    writeFile(patch: Partial<Settings>) {
      file = { ...file, ...patch };
    },
    failNextSave(text: string) {
      failNext = text;
    },
  };
}

describe("SettingsSaver", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("saves a burst of changes once, the pause after the last one", async () => {
    const h = harness();
    for (let q = 50; q <= 100; q += 5) {
      h.change({ jpegQuality: q / 100 });
      await vi.advanceTimersByTimeAsync(100);
    }
    expect(h.saved).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS - 101);
    expect(h.saved).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(h.saved).toHaveLength(1);
    expect(h.saved[0].jpegQuality).toBe(1);
    expect(h.onSaved).toHaveBeenCalledWith([]);
  });

  it("lays only the page's own changes over the file as it is at saving time", async () => {
    const h = harness();
    h.change({ theme: "dark" });
    h.writeFile({ ocrLanguages: ["deu"], qaoDuration: 9000 });
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    expect(h.saved[0]).toMatchObject({ theme: "dark", ocrLanguages: ["deu"], qaoDuration: 9000 });
  });

  it("flush saves a change still inside its pause and resolves after the save", async () => {
    const h = harness();
    h.change({ autoCopy: false });
    await vi.advanceTimersByTimeAsync(50);
    await h.saver.flush();
    expect(h.saved).toEqual([expect.objectContaining({ autoCopy: false })]);
    expect(h.saver.pending).toBe(false);
    // Nothing is saved a second time when the pause would have ended.
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    expect(h.saved).toHaveLength(1);
  });

  it("flush with nothing pending saves nothing", async () => {
    const h = harness();
    await h.saver.flush();
    expect(h.saved).toHaveLength(0);
  });

  it("runs one save at a time and saves the newest values after the running one", async () => {
    const h = harness({ holdSaves: true });
    h.change({ qaoDuration: 3000 });
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    expect(h.saved).toHaveLength(1);
    h.change({ qaoDuration: 4000 });
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    h.change({ qaoDuration: 5500 });
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    // Both later pauses ended while the first save was still out: no second save has started.
    expect(h.saved).toHaveLength(1);
    h.held[0].resolve(["F9"]);
    await vi.advanceTimersByTimeAsync(0);
    expect(h.saved.map((s) => s.qaoDuration)).toEqual([3000, 5500]);
    h.held[1].resolve([]);
    const flushed = h.saver.flush();
    await vi.advanceTimersByTimeAsync(0);
    await flushed;
    expect(h.onSaved.mock.calls).toEqual([[["F9"]], [[]]]);
  });

  it("flush waits for a running save and the one queued behind it", async () => {
    const h = harness({ holdSaves: true });
    h.change({ theme: "carbon" });
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    h.change({ theme: "amethyst" });
    let done = false;
    const flushed = h.saver.flush().then(() => (done = true));
    await vi.advanceTimersByTimeAsync(0);
    expect(done).toBe(false);
    h.held[0].resolve([]);
    await vi.advanceTimersByTimeAsync(0);
    expect(done).toBe(false);
    expect(h.saved.at(-1)?.theme).toBe("amethyst");
    h.held[1].resolve([]);
    await flushed;
    expect(done).toBe(true);
  });

  it("a failed save reports the error, not a success, and the next change saves everything changed", async () => {
    const h = harness();
    h.failNextSave("disk full");
    h.change({ saveLocation: "/srv/shots" });
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    expect(h.onError).toHaveBeenCalledWith("disk full");
    expect(h.onSaved).not.toHaveBeenCalled();
    h.change({ autoCopy: false });
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    expect(h.saved).toEqual([expect.objectContaining({ saveLocation: "/srv/shots", autoCopy: false })]);
  });
});
