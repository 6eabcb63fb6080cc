// Thumbnails of the history grid as data URLs: a cache by source path and a first-in, first-out queue
// that runs a few reads at once, retrying failed ones after a pause.

export type ThumbnailListener = (dataUrl: string | null) => void;

export interface ThumbnailQueueOptions {
  read: (path: string) => Promise<string>;
  /** Told once per source whose last attempt failed, while some tile still waits for it. */
  onGiveUp: (path: string, error: unknown) => void;
  maxInFlight?: number;
  retryDelayMs?: number;
  /** Retries after the first failure: 3 gives 4 attempts. */
  maxRetries?: number;
}

interface Job {
  path: string;
  generation: number;
  failures: number;
  listeners: Set<ThumbnailListener>;
}

export class ThumbnailQueue {
  private readonly read: (path: string) => Promise<string>;
  private readonly onGiveUp: (path: string, error: unknown) => void;
  private readonly maxInFlight: number;
  private readonly retryDelayMs: number;
  private readonly maxRetries: number;
  private readonly cache = new Map<string, string>();
  /** The job that newer requests of a source join. */
  private readonly jobs = new Map<string, Job>();
  private readonly waiting: Job[] = [];
  private active = 0;
  private generation = 0;

  constructor(options: ThumbnailQueueOptions) {
    this.read = options.read;
    this.onGiveUp = options.onGiveUp;
    this.maxInFlight = options.maxInFlight ?? 5;
    this.retryDelayMs = options.retryDelayMs ?? 400;
    this.maxRetries = options.maxRetries ?? 3;
  }

  cached(path: string): string | undefined {
    return this.cache.get(path);
  }

  get inFlight(): number {
    return this.active;
  }

  /**
   * Asks for the thumbnail of a source; the listener gets the data URL, or null when every attempt
   * failed. At once when it is cached. The returned function withdraws the request: a source nobody
   * waits for any more is not read.
   */
  request(path: string, listener: ThumbnailListener): () => void {
    const hit = this.cache.get(path);
    if (hit !== undefined) {
      listener(hit);
      return () => {};
    }
    let job = this.jobs.get(path);
    if (!job) {
      job = { path, generation: this.generation, failures: 0, listeners: new Set() };
      this.jobs.set(path, job);
      this.waiting.push(job);
    }
    const joined = job;
    joined.listeners.add(listener);
    this.pump();
    return () => {
      joined.listeners.delete(listener);
    };
  }

  /**
   * Forgets every cached thumbnail (a capture was edited, deleted or added). Reads already running still
   * answer their tiles but are not cached; new requests read afresh.
   */
  invalidate(): void {
    this.generation++;
    this.cache.clear();
    this.jobs.clear();
  }

  private forget(job: Job): void {
    if (this.jobs.get(job.path) === job) this.jobs.delete(job.path);
  }

  private pump(): void {
    while (this.active < this.maxInFlight && this.waiting.length > 0) {
      const job = this.waiting.shift()!;
      if (job.listeners.size === 0) {
        this.forget(job);
        continue;
      }
      this.start(job);
    }
  }

  private start(job: Job): void {
    this.active++;
    let attempt: Promise<string>;
    try {
      attempt = this.read(job.path);
    } catch (err) {
      attempt = Promise.reject(err);
    }
    attempt.then(
      (dataUrl) => {
        this.active--;
        if (job.generation === this.generation) this.cache.set(job.path, dataUrl);
        this.forget(job);
        this.notify(job, dataUrl);
        this.pump();
      },
      (err) => {
        this.active--;
        job.failures++;
        if (job.failures <= this.maxRetries) {
          // The slot is free during the pause; the retry queues up behind the reads that came meanwhile.
          setTimeout(() => {
            this.waiting.push(job);
            this.pump();
          }, this.retryDelayMs);
        } else {
          this.forget(job);
          const waited = job.listeners.size > 0;
          this.notify(job, null);
          if (waited) this.onGiveUp(job.path, err);
        }
        this.pump();
      },
    );
  }

  private notify(job: Job, dataUrl: string | null): void {
    for (const listener of [...job.listeners]) listener(dataUrl);
    job.listeners.clear();
  }
}
