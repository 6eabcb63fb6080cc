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
 * Recognises the image (a data URL) with the languages. onProgress gets the progress (0 to 1) of the
 * recognising stage only. Rejects with the engine's error text.
 */
export async function recognize(
  image: string,
  languages: readonly string[],
  onProgress: (progress: number) => void,
): Promise<Recognition> {
  let failed: (err: unknown) => void = () => {};
  const failure = new Promise<never>((_, reject) => {
    failed = reject;
  });
  const { result: starting, spawned } = spawnWatched(() =>
    createWorker(engineLanguages(languages), OEM.LSTM_ONLY, {
      ...ENGINE_OPTIONS,
      logger: (m: LoggerMessage) => {
        if (m.status === "recognizing text") onProgress(m.progress);
      },
      errorHandler: (err: unknown) => failed(err),
    }),
  );
  let worker: EngineWorker | null = null;
  try {
    worker = await Promise.race([starting, failure]);
    const { data } = await Promise.race([worker.recognize(image), failure]);
    return { text: data.text, confidence: data.confidence };
  } catch (err) {
    throw new Error(message(err));
  } finally {
    if (worker) await worker.terminate();
    for (const w of spawned) w.terminate();
  }
}
