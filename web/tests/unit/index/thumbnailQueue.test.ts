import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ThumbnailQueue } from "../../../src/pages/index/history/thumbnailQueue";

// Reads the test answers by hand, in any order.
function controlledReads() {
  const started: Array<{ path: string; resolve(url: string): void; reject(err: string): void }> = [];
  let running = 0;
  let maxRunning = 0;
  const read = (path: string) =>
    new Promise<string>((resolve, reject) => {
      running++;
      maxRunning = Math.max(maxRunning, running);
      const done = () => running--;
      started.push({
        path,
        resolve: (url) => (done(), resolve(url)),
        reject: (err) => (done(), reject(err)),
      });
    });
  return { read, started, maxRunning: () => maxRunning };
}

const flush = () => vi.advanceTimersByTimeAsync(0);

describe("ThumbnailQueue", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("runs at most five reads at once, first come first served, and caches the results", async () => {
    const reads = controlledReads();
    const queue = new ThumbnailQueue({ read: reads.read, onGiveUp: () => {} });
    const got: Record<string, string | null> = {};
    for (let i = 0; i < 12; i++) queue.request(`/t/${i}.png`, (url) => (got[i] = url));
    expect(queue.inFlight).toBe(5);
    expect(reads.started.map((s) => s.path)).toEqual(["/t/0.png", "/t/1.png", "/t/2.png", "/t/3.png", "/t/4.png"]);

    reads.started[2].resolve("data:2");
    await flush();
    expect(reads.started.map((s) => s.path).slice(5)).toEqual(["/t/5.png"]);
    // Answer whatever runs, pass by pass: each answer lets the next waiting source start.
    for (let i = 0; i < reads.started.length; i++) {
      if (i !== 2) reads.started[i].resolve(`data:${i}`);
      await flush();
    }
    expect(Object.keys(got)).toHaveLength(12);
    expect(reads.maxRunning()).toBe(5);
    expect(reads.started).toHaveLength(12);

    // A cached source answers at once, without a read.
    let again: string | null = null;
    queue.request("/t/2.png", (url) => (again = url));
    expect(again).toBe("data:2");
    expect(reads.started).toHaveLength(12);
  });

  it("joins requests of one source and skips sources nobody waits for any more", async () => {
    const reads = controlledReads();
    const queue = new ThumbnailQueue({ read: reads.read, onGiveUp: () => {}, maxInFlight: 1 });
    const a: Array<string | null> = [];
    const b: Array<string | null> = [];
    queue.request("/t/a.png", (u) => a.push(u));
    queue.request("/t/a.png", (u) => b.push(u));
    const withdraw = queue.request("/t/gone.png", () => {});
    queue.request("/t/c.png", () => {});
    withdraw(); // the tile scrolled away or the filter hid it
    reads.started[0].resolve("data:a");
    await flush();
    expect(a).toEqual(["data:a"]);
    expect(b).toEqual(["data:a"]);
    expect(reads.started.map((s) => s.path)).toEqual(["/t/a.png", "/t/c.png"]);
  });

  it("retries a failed read three times 400 ms apart, then gives up once", async () => {
    const attempts: number[] = [];
    const giveUps: string[] = [];
    let calls = 0;
    const queue = new ThumbnailQueue({
      read: () => {
        attempts.push(Date.now());
        calls++;
        return Promise.reject("read failed: gone");
      },
      onGiveUp: (path, err) => giveUps.push(`${path}: ${String(err)}`),
    });
    const got: Array<string | null> = [];
    const start = Date.now();
    queue.request("/t/x.png", (u) => got.push(u));
    await vi.advanceTimersByTimeAsync(399);
    expect(calls).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls).toBe(2);
    await vi.advanceTimersByTimeAsync(2000);
    expect(attempts.map((t) => t - start)).toEqual([0, 400, 800, 1200]);
    expect(got).toEqual([null]);
    expect(giveUps).toEqual(["/t/x.png: read failed: gone"]);
  });

  it("succeeds on a late retry, and a freed slot goes to the next source during the pause", async () => {
    const reads = controlledReads();
    const queue = new ThumbnailQueue({ read: reads.read, onGiveUp: () => {}, maxInFlight: 1 });
    const got: Array<string | null> = [];
    queue.request("/t/flaky.png", (u) => got.push(u));
    queue.request("/t/next.png", () => {});
    reads.started[0].reject("busy");
    await flush();
    expect(reads.started.map((s) => s.path)).toEqual(["/t/flaky.png", "/t/next.png"]);
    reads.started[1].resolve("data:next");
    await vi.advanceTimersByTimeAsync(400);
    expect(reads.started.map((s) => s.path)).toEqual(["/t/flaky.png", "/t/next.png", "/t/flaky.png"]);
    reads.started[2].resolve("data:flaky");
    await flush();
    expect(got).toEqual(["data:flaky"]);
  });

  it("after invalidate reads again, and a read that started before it is not cached", async () => {
    const reads = controlledReads();
    const queue = new ThumbnailQueue({ read: reads.read, onGiveUp: () => {} });
    queue.request("/t/edited.png", () => {});
    reads.started[0].resolve("data:old");
    await flush();
    expect(queue.cached("/t/edited.png")).toBe("data:old");

    queue.request("/t/slow.png", () => {});
    queue.invalidate(); // the capture was edited
    expect(queue.cached("/t/edited.png")).toBeUndefined();
    reads.started[1].resolve("data:slow-before-edit");
    await flush();
    expect(queue.cached("/t/slow.png")).toBeUndefined();

    const got: Array<string | null> = [];
    queue.request("/t/edited.png", (u) => got.push(u));
    expect(reads.started.map((s) => s.path)).toEqual(["/t/edited.png", "/t/slow.png", "/t/edited.png"]);
    reads.started[2].resolve("data:new");
    await flush();
    expect(got).toEqual(["data:new"]);
  });
});
