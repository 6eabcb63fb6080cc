// One recognition with the on-device engine: a worker of its own, created for the languages, used once
// and terminated whatever happened. Every path points at the embedded assets; nothing is fetched elsewhere.
import { createWorker, OEM, type LoggerMessage, type Worker as EngineWorker } from "tesseract.js";
import { relaxedSimd, simd } from "wasm-feature-detect";
import { engineLanguages } from "../../shared/ocrLanguages";

const TESS = "/tess";

export const ENGINE_OPTIONS = Object.freeze({
  corePath: TESS,
  langPath: "/tessdata",
  gzip: false,
  // The worker script comes from our own origin; a blob: wrapper would need a looser policy.
  workerBlobURL: false,
  // The trained data is already on disk in the program: no second copy in the web view's storage.
  cacheMethod: "none",
});

/** The worker script for a core build: the engine's worker with that core (coreWorker.js). */
export const workerPath = (build: string) => `${TESS}/core-worker.js?core=${build}`;

// The fastest LSTM-only build of the core that the web view runs.
async function coreBuild(): Promise<string> {
  if (await relaxedSimd()) return "tesseract-core-relaxedsimd-lstm";
  if (await simd()) return "tesseract-core-simd-lstm";
  return "tesseract-core-lstm";
}

interface Core {
  build: string;
  module: WebAssembly.Module;
}

// The core is compiled once per page, streamed from its .wasm as it arrives, and each worker is handed the
// compiled module: a worker then instantiates it instead of decoding and compiling megabytes of its own.
let core: Promise<Core> | null = null;
function loadCore(): Promise<Core> {
  if (core === null) {
    const loading = coreBuild().then(async (build) => ({
      build,
      module: await WebAssembly.compileStreaming(fetch(`${TESS}/${build}.wasm`)),
    }));
    // A core that failed to load is tried again by the next worker.
    loading.catch(() => {
      if (core === loading) core = null;
    });
    core = loading;
  }
  return core;
}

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
// that one call keeps hold of the worker, so it can be terminated on that path too. The compiled core is
// the worker's first message, ahead of every message of the engine.
function spawnWatched<T>(start: () => T, module: WebAssembly.Module): { result: T; spawned: globalThis.Worker[] } {
  const Original = globalThis.Worker;
  const spawned: globalThis.Worker[] = [];
  globalThis.Worker = class extends Original {
    constructor(url: string | URL, options?: WorkerOptions) {
      super(url, options);
      spawned.push(this);
      this.postMessage(module);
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
  let disposed = false;
  const slot: Slot = {
    languages: text,
    ready: Promise.resolve(null as unknown as EngineWorker),
    failure,
    spawned: [],
    onProgress: () => {},
    dispose: () => {
      disposed = true;
      slot.ready.then((w) => w.terminate(), () => {});
      for (const w of slot.spawned) w.terminate();
    },
  };
  slot.ready = loadCore().then(({ build, module }) => {
    if (disposed) throw new Error("the worker was ended before it started");
    const { result, spawned } = spawnWatched(
      () =>
        createWorker(text, OEM.LSTM_ONLY, {
          ...ENGINE_OPTIONS,
          workerPath: workerPath(build),
          logger: (m: LoggerMessage) => {
            if (m.status === "recognizing text") slot.onProgress(m.progress);
          },
          errorHandler: (err: unknown) => failed(err),
        }),
      module,
    );
    slot.spawned.push(...spawned);
    return result;
  });
  slot.ready.catch(() => {});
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
