// The history browser in jsdom over the fake bridge: reload order, thumbnails, selection keys, clearing.
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { HistoryEntry } from "../../../src/shared/types";
import { installFakeBridge, type FakeBridge } from "../bridge";

type BrowserModule = typeof import("../../../src/pages/index/history/HistoryBrowser");
type ToastModule = typeof import("../../../src/pages/index/toasts/toastStore");

function row(id: number, captureType: string, extra: Partial<HistoryEntry> = {}): HistoryEntry {
  const ext = captureType === "gif" ? "gif" : captureType === "video" ? "mkv" : "png";
  const name = `Capture ${id}.${ext}`;
  return {
    id,
    captureType,
    path: `/home/u/Pictures/Morvane/${name}`,
    thumbPath: `/home/u/.local/share/com.kelto.morvane/thumbs/${name}`,
    width: 1920,
    height: 1080,
    createdAt: "2026-03-14T09:26:53+01:00",
    tags: "",
    ...extra,
  };
}

const sleep = (ms: number) => new Promise((ok) => setTimeout(ok, ms));
// A turn of the real event loop (fake timers leave setImmediate alone here).
const yieldReal = () => new Promise<void>((ok) => setImmediate(ok));
const realNowMs = () => Number(process.hrtime.bigint() / 1_000_000n);

/** Lets the page work until cond holds: replies of the fake bridge take real turns of the event loop. */
async function until(cond: () => boolean, what: string, fakeStepMs = 0, timeoutMs = 15_000): Promise<void> {
  const end = realNowMs() + timeoutMs;
  while (!cond()) {
    if (realNowMs() > end) throw new Error(`timed out waiting for ${what}`);
    await act(async () => {
      if (fakeStepMs > 0) await vi.advanceTimersByTimeAsync(fakeStepMs);
      await yieldReal();
    });
  }
}

// Only timers are faked where a test fakes time: the fake bridge answers through promises and streams.
const fakeTimers = () => vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval"] });

describe("HistoryBrowser", { timeout: 30_000 }, () => {
  let browser: BrowserModule;
  let toasts: ToastModule;
  let bridge: FakeBridge;
  let container: HTMLElement;
  let root: Root;

  beforeEach(async () => {
    vi.resetModules();
    browser = await import("../../../src/pages/index/history/HistoryBrowser");
    toasts = await import("../../../src/pages/index/toasts/toastStore");
    bridge = installFakeBridge({
      commands: {
        history_list: { reply: [] },
        history_storage: { reply: { bytes: 2048, count: 0 } },
        read_image_data_url: { handler: (a) => `data:image/png;base64,${btoa(String(a.path))}` },
        history_delete_many: { reply: null },
        history_clear: { reply: null },
      },
    });
    container = document.createElement("div");
    document.body.appendChild(container);
    root = createRoot(container);
  });

  afterEach(() => {
    act(() => root.unmount());
    container.remove();
    vi.useRealTimers();
  });

  const loaded = () => container.querySelector('[data-testid="storage"]')?.textContent !== "…";
  async function mount() {
    await act(async () => root.render(<browser.HistoryBrowser />));
    await until(loaded, "the first reload");
  }
  const calls = (name: string) => bridge.callsOf(name).length;
  const tiles = () => [...container.querySelectorAll<HTMLElement>("[data-tile]")].map((t) => Number(t.dataset.tile));
  const tile = (id: number) => container.querySelector<HTMLElement>(`[data-tile="${id}"]`)!;
  const button = (text: string) => [...container.querySelectorAll("button")].find((b) => b.textContent === text)!;
  const click = (el: Element, init: MouseEventInit = {}) =>
    act(() => {
      el.dispatchEvent(new MouseEvent("click", { bubbles: true, ...init }));
    });
  const key = (k: string) =>
    act(() => {
      window.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true }));
    });

  it("shows only the newest request's rows when an older reply finishes last", async () => {
    const rowsByType: Record<string, HistoryEntry[]> = { all: [row(1, "area"), row(2, "gif")], gif: [row(2, "gif")], area: [row(1, "area")] };
    let releaseGif: () => void = () => {};
    bridge.setReply("history_list", {
      handler: async (a) => {
        const type = (a.captureType as string | null) ?? "all";
        if (type === "gif") await new Promise<void>((ok) => (releaseGif = ok)); // the GIF filter answers late
        return rowsByType[type];
      },
    });
    await mount();
    expect(tiles()).toEqual([1, 2]);

    await click(button("GIF"));
    await click(button("Area"));
    await until(() => calls("history_list") === 3 && tiles().join() === "1", "the Area reply");
    await act(async () => releaseGif());
    await act(async () => {
      for (let i = 0; i < 20; i++) await yieldReal();
      await sleep(200);
    });
    expect(button("Area").getAttribute("aria-pressed")).toBe("true");
    expect(tiles()).toEqual([1]);
    expect(bridge.callsOf("history_list").map((c) => c.args)).toEqual([
      { captureType: null, from: null, to: null },
      { captureType: "gif", from: null, to: null },
      { captureType: "area", from: null, to: null },
    ]);
  });

  it("reads thumbnails again after history-changed, and never reads a video file", async () => {
    const rows = [row(1, "area"), row(2, "video", { thumbPath: null }), row(3, "gif", { thumbPath: null })];
    bridge.setReply("history_list", { reply: rows });
    let version = 1;
    bridge.setReply("read_image_data_url", { handler: (a) => `data:image/png;base64,v${version}-${btoa(String(a.path))}` });
    await mount();
    const reads = () => bridge.callsOf("read_image_data_url").map((c) => c.args.path);
    const src = (id: number) => tile(id).querySelector("img")?.getAttribute("src") ?? "";
    await until(() => src(1) !== "" && src(3) !== "", "the thumbnails");
    // The GIF without a thumbnail falls back to its file; the video shows the placeholder.
    expect(reads()).toEqual([rows[0].thumbPath, rows[2].path]);
    expect(tile(2).querySelector("img")).toBeNull();
    expect(tile(1).querySelector("img")!.getAttribute("src")).toMatch(/^data:image\/png;base64,v1-/);
    expect(tile(2).textContent).toContain("VIDEO");
    expect(tile(3).textContent).toContain("GIF");

    // The first capture was edited: same path, new thumbnail bytes.
    version = 2;
    await act(async () => bridge.emit("history-changed", null));
    await until(() => src(1).includes("v2-") && src(3).includes("v2-"), "the fresh thumbnails");
    expect(reads()).toEqual([rows[0].thumbPath, rows[2].path, rows[0].thumbPath, rows[2].path]);
    expect(tile(1).querySelector("img")!.getAttribute("src")).toMatch(/^data:image\/png;base64,v2-/);
    expect(bridge.callsOf("history_list")).toHaveLength(2);
  });

  it("raises one toast when many thumbnails fail for good, after four attempts each", async () => {
    fakeTimers();
    bridge.setReply("history_list", { reply: [row(1, "area"), row(2, "area"), row(3, "window")] });
    bridge.setReply("read_image_data_url", { error: "read failed: No such file or directory (os error 2)" });
    vi.spyOn(console, "error").mockImplementation(() => {});
    await act(async () => root.render(<browser.HistoryBrowser />));
    const failed = () => toasts.toastStore.getState().toasts.length > 0 && calls("read_image_data_url") === 12;
    await until(failed, "the last failed attempts", 50);
    await act(() => vi.advanceTimersByTimeAsync(1000)); // nothing more is read, and no second toast comes
    expect(bridge.callsOf("read_image_data_url")).toHaveLength(12);
    expect(toasts.toastStore.getState().toasts.map((t) => [t.kind, t.message, t.key])).toEqual([
      ["error", "Some thumbnails couldn't be loaded.", "thumb-load"],
    ]);
    expect(container.querySelectorAll("img")).toHaveLength(0);
  });

  it("selects with clicks, deletes the selection with the Delete key and drops vanished ids on reload", async () => {
    let rows = [row(1, "area"), row(2, "area"), row(3, "area"), row(4, "area")];
    bridge.setReply("history_list", { handler: () => rows });
    await mount();
    await click(tile(2));
    await click(tile(4), { shiftKey: true });
    expect(container.querySelector("footer")!.textContent).toContain("3 selected");

    // A key typed into the search field is not a command.
    const search = container.querySelector<HTMLInputElement>('input[aria-label="Search captures by filename"]')!;
    search.focus();
    await key("Delete");
    expect(bridge.callsOf("history_delete_many")).toHaveLength(0);
    search.blur();

    // Another window deleted capture 3: the reload takes it out of the selection.
    rows = [row(1, "area"), row(2, "area"), row(4, "area")];
    await act(async () => bridge.emit("history-changed", null));
    await until(() => tiles().join() === "1,2,4", "the reload");
    expect(container.querySelector("footer")!.textContent).toContain("2 selected");

    await key("Delete");
    await until(() => calls("history_delete_many") === 1, "the delete call");
    expect(bridge.callsOf("history_delete_many").map((c) => c.args)).toEqual([{ ids: [2, 4] }]);
    expect(container.querySelector("footer")!.textContent).not.toContain("selected");

    await click(tile(1));
    await key("Escape");
    expect(container.querySelectorAll('[data-selected="true"]')).toHaveLength(0);
  });

  it("clears only on a second click within 3 seconds", async () => {
    fakeTimers();
    await mount();
    expect(container.querySelector('[data-testid="storage"]')!.textContent).toBe("0 captures · 2 KB");

    await click(button("Clear All"));
    expect(button("Confirm clear all?")).toBeDefined();
    await act(() => vi.advanceTimersByTimeAsync(4000));
    await click(button("Clear All")); // disarmed meanwhile: this arms again
    expect(bridge.callsOf("history_clear")).toHaveLength(0);
    await act(() => vi.advanceTimersByTimeAsync(2900));
    await click(button("Confirm clear all?"));
    await until(() => calls("history_clear") === 1, "the clear call");
    expect(button("Clear All")).toBeDefined();
  });

  it("shows the empty texts once loaded", async () => {
    await mount();
    expect(container.querySelector('[data-testid="history-empty"]')!.textContent).toBe("No captures yet. Press Print Screen to grab one.");
    bridge.setReply("history_list", { reply: [row(1, "area")] });
    await act(async () => bridge.emit("history-changed", null));
    await until(() => tiles().length === 1, "the reload");
    const search = container.querySelector<HTMLInputElement>('input[aria-label="Search captures by filename"]')!;
    await act(async () => {
      // React tracks the value through the native setter; a plain assignment would not fire onChange.
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(search, "  nothing ");
      search.dispatchEvent(new Event("input", { bubbles: true }));
    });
    expect(container.querySelector('[data-testid="history-empty"]')!.textContent).toBe("No captures match “nothing”.");
  });
});
