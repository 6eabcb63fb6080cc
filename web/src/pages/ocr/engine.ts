// One recognition with the on-device engine: a worker of its own, created for the languages, used once
// and terminated whatever happened. Every path points at the embedded assets; nothing is fetched elsewhere.
import { createWorker, OEM, type LoggerMessage, type Worker as EngineWorker } from "tesseract.js";
import { engineLanguages } from "../../shared/ocrLanguages";

export const ENGINE_OPTIONS = Object.freeze({
  workerPath: "/tess/worker.min.js",
  // The folder: the engine picks the SIMD build of the LSTM core that the web view can run.
  corePath: "/tess",
  langPath: "/tessdata",
  gzip: false,
  // The worker script comes from our own origin; a blob: wrapper would need a looser policy.
  workerBlobURL: false,
  // The trained data is already on disk in the program: no second copy in the web view's storage.
  cacheMethod: "none",
});

export interface Recognition {
  text: string;
  confidence: number;
}

function message(err: unknown): string {
  if (err instanceof Error) return err.message;
  if (typeof err === "string") return err;
  if (err && typeof err === "object" && "message" in err) return String((err as { message: unknown }).message);
  return String(err);
}

// The engine builds its web worker synchronously inside createWorker and only hands it back once the
// core and the languages have loaded; when loading fails it never does. Watching the constructor for
// that one call keeps hold of the worker, so it can be terminated on that path too.
function spawnWatched<T>(start: () => T): { result: T; spawned: globalThis.Worker[] } {
  const Original = globalThis.Worker;
  const spawned: globalThis.Worker[] = [];
  globalThis.Worker = class extends Original {
    constructor(url: string | URL, options?: WorkerOptions) {
      super(url, options);
      spawned.push(this);
    }
  };
  try {
    return { result: start(), spawned };
  } finally {
    globalThis.Worker = Original;
  }
}

/**
 * A worker made ahead for one recognition: created for its languages, which it loads (with the core) while
 * nothing waits for it. Used once, then terminated; dispose() ends one that is not used.
 */
export interface PreparedWorker {
  /** The engine's language text it was made for ("eng+ces"). */
  readonly languages: string;
  dispose(): void;
}

interface Slot extends PreparedWorker {
  ready: Promise<EngineWorker>;
  failure: Promise<never>;
  spawned: globalThis.Worker[];
  onProgress: (progress: number) => void;
}

function startWorker(languages: readonly string[]): Slot {
  let failed: (err: unknown) => void = () => {};
  const failure = new Promise<never>((_, reject) => {
    failed = reject;
  });
  // A worker made ahead may fail before anyone waits for it; the run that takes it sees the failure.
  failure.catch(() => {});
  const text = engineLanguages(languages);
  const slot: Slot = {
    languages: text,
    ready: Promise.resolve(null as unknown as EngineWorker),
    failure,
    spawned: [],
    onProgress: () => {},
    dispose: () => {
      slot.ready.then((w) => w.terminate(), () => {});
      for (const w of slot.spawned) w.terminate();
    },
  };
  const { result: starting, spawned } = spawnWatched(() =>
    createWorker(text, OEM.LSTM_ONLY, {
      ...ENGINE_OPTIONS,
      logger: (m: LoggerMessage) => {
        if (m.status === "recognizing text") slot.onProgress(m.progress);
      },
      errorHandler: (err: unknown) => failed(err),
    }),
  );
  starting.catch(() => {});
  slot.ready = starting;
  slot.spawned = spawned;
  return slot;
}

/** Creates the worker of the next recognition with these languages and lets it load them now. */
export function prepareWorker(languages: readonly string[]): PreparedWorker {
  return startWorker(languages);
}

/**
 * Recognises the image (a data URL) with the languages. onProgress gets the progress (0 to 1) of the
 * recognising stage only. Rejects with the engine's error text. A prepared worker of the same languages is
 * used (and ended) instead of a new one; one of other languages is ended unused.
 */
export async function recognize(
  image: string,
  languages: readonly string[],
  onProgress: (progress: number) => void,
  prepared: PreparedWorker | null = null,
): Promise<Recognition> {
  let slot = prepared as Slot | null;
  if (slot && slot.languages !== engineLanguages(languages)) {
    slot.dispose();
    slot = null;
  }
  slot ??= startWorker(languages);
  slot.onProgress = onProgress;
  let worker: EngineWorker | null = null;
  try {
    worker = await Promise.race([slot.ready, slot.failure]);
    const { data } = await Promise.race([worker.recognize(image), slot.failure]);
    return { text: data.text, confidence: data.confidence };
  } catch (err) {
    throw new Error(message(err));
  } finally {
    if (worker) await worker.terminate();
    for (const w of slot.spawned) w.terminate();
  }
}
