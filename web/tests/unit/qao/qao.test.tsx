// The quick-access card with fake timers: countdown, pauses and restarts, and which actions close the window.
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { saveFilterFor } from "../../../src/pages/qao/saveFilter";
import type { LastCapture } from "../../../src/shared/types";
import { installFakeBridge, type FakeBridge } from "../bridge";

type PageModule = typeof import("../../../src/pages/qao/QaoPage");

function capture(name: string, kind: LastCapture["kind"] = "area"): LastCapture {
  return {
    path: `/home/u/Pictures/Morvane/${name}`,
    width: 1920,
    height: 1080,
    createdAt: "2026-03-14T09:26:53+01:00",
    kind,
    thumbDataUrl: "data:image/png;base64,iVBORw0KGgo=",
  };
}

describe("save dialog filter", () => {
  it.each([
    ["/c/Screenshot.png", "PNG image", ["png"]],
    ["/c/Screenshot.JPG", "JPEG image", ["jpg", "jpeg"]],
    ["/c/photo.jpeg", "JPEG image", ["jpg", "jpeg"]],
    ["/c/Recording.gif", "GIF", ["gif"]],
    ["/c/Recording.mp4", "MP4 video", ["mp4"]],
    ["C:\\c\\Recording.MKV", "Matroska video", ["mkv"]],
    ["/c/scroll capture", "PNG image", ["png"]],
    ["/c.d/odd.webp", "PNG image", ["png"]],
  ])("%s offers %s", (path, name, extensions) => {
    expect(saveFilterFor(path)).toEqual({ name, extensions });
  });
});

describe("QaoPage", { timeout: 30_000 }, () => {
  let page: PageModule;
  let bridge: FakeBridge;
  let container: HTMLElement;
  let root: Root;
  let last: LastCapture;

  beforeEach(async () => {
    vi.useFakeTimers();
    vi.resetModules();
    page = await import("../../../src/pages/qao/QaoPage");
    last = capture("Screenshot 2026-03-14 at 09.26.53.png");
    bridge = installFakeBridge({
      label: "qao",
      commands: {
        get_last_capture: { handler: () => last },
        get_qao_config: { reply: { durationMs: 2000, position: "bottom-right" } },
        open_annotate: { reply: null },
        open_capture: { reply: null },
        copy_capture: { reply: null },
        save_capture_as: { reply: null },
        reveal_capture: { reply: null },
        pin_capture: { reply: null },
        delete_capture: { reply: null },
      },
    });
    container = document.createElement("div");
    document.body.appendChild(container);
    root = createRoot(container);
    await act(async () => root.render(<page.QaoPage />));
    await advance(0);
  });

  afterEach(() => {
    act(() => root.unmount());
    container.remove();
    vi.useRealTimers();
  });

  async function advance(ms: number) {
    await act(() => vi.advanceTimersByTimeAsync(ms));
  }
  const closes = () => bridge.callsOf("plugin:window|close").length;
  const card = () => container.querySelector<HTMLElement>('[data-testid="qao-card"]')!;
  const bar = () => parseFloat(container.querySelector<HTMLElement>('[data-testid="qao-progress"]')!.style.width);
  const buttons = () => [...card().querySelectorAll("button")].map((b) => b.getAttribute("aria-label") ?? b.textContent);
  const button = (name: string) => [...card().querySelectorAll("button")].find((b) => (b.getAttribute("aria-label") ?? b.textContent) === name)!;
  const click = (el: Element) => act(async () => void el.dispatchEvent(new MouseEvent("click", { bubbles: true })));
  // React derives enter and leave from mouseover and mouseout.
  const hover = (on: boolean) =>
    act(async () => {
      const outside = document.body;
      card().dispatchEvent(new MouseEvent(on ? "mouseover" : "mouseout", { bubbles: true, relatedTarget: on ? outside : outside }));
    });

  it("counts the configured time down linearly and then closes its window once", async () => {
    expect(container.querySelector('[data-testid="qao-caption"]')!.textContent).toBe("1920 × 1080 · Screenshot 2026-03-14 at 09.26.53.png");
    await advance(1000);
    expect(bar()).toBeGreaterThan(45);
    expect(bar()).toBeLessThan(55);
    await advance(500);
    expect(bar()).toBeLessThan(30);
    expect(closes()).toBe(0);
    await advance(600);
    expect(closes()).toBe(1);
    await advance(5000);
    expect(closes()).toBe(1);
  });

  it("holds still while hovered, however long, and gives the full time again on leaving", async () => {
    await advance(1500);
    await hover(true);
    await advance(60_000);
    expect(closes()).toBe(0);
    expect(bar()).toBeGreaterThan(98); // entering restarted it, and it stays where it is
    await hover(false);
    await advance(1900);
    expect(closes()).toBe(0);
    await advance(200);
    expect(closes()).toBe(1);
  });

  it("pauses while the More menu is open and restarts when it closes", async () => {
    await advance(1500);
    await click(button("More"));
    expect([...card().querySelectorAll('[role="menuitem"]')].map((b) => b.textContent)).toEqual([
      "Open folder",
      "Pin to screen",
      "Background…",
      "Delete",
    ]);
    await advance(10_000);
    expect(closes()).toBe(0);
    await click(button("More"));
    await advance(16); // the next frame
    expect(bar()).toBeGreaterThan(98);
    await advance(1884);
    expect(closes()).toBe(0);
    await advance(200);
    expect(closes()).toBe(1);
  });

  it("pauses for the save dialog; a cancel keeps the card with a full bar", async () => {
    let answer: (path: string | null) => void = () => {};
    bridge.setReply("plugin:dialog|save", { handler: () => new Promise((ok) => (answer = ok)) });
    await advance(1500);
    await click(button("Save"));
    expect(bridge.callsOf("plugin:dialog|save").map((c) => c.args)).toEqual([
      { defaultPath: "Screenshot 2026-03-14 at 09.26.53.png", filters: [{ name: "PNG image", extensions: ["png"] }] },
    ]);
    await advance(30_000);
    expect(closes()).toBe(0);
    await act(async () => answer(null));
    await advance(16);
    expect(bar()).toBeGreaterThan(98);
    expect(bridge.callsOf("save_capture_as")).toHaveLength(0);
    await advance(1884);
    expect(closes()).toBe(0);
    await advance(200);
    expect(closes()).toBe(1);
  });

  it("saves to the chosen path and closes; a failed save leaves the window counting down", async () => {
    bridge.setReply("plugin:dialog|save", { reply: "/home/u/Desktop/shot.png" });
    bridge.setReply("save_capture_as", { error: "copy failed: Permission denied (os error 13)" });
    vi.spyOn(console, "error").mockImplementation(() => {});
    await click(button("Save"));
    await advance(0);
    expect(bridge.callsOf("save_capture_as").map((c) => c.args)).toEqual([{ src: last.path, dest: "/home/u/Desktop/shot.png" }]);
    expect(closes()).toBe(0);
    bridge.setReply("save_capture_as", { reply: null });
    await click(button("Save"));
    await advance(0);
    expect(closes()).toBe(1);
  });

  it("restarts for a new capture and shows it", async () => {
    await advance(1500);
    last = capture("Screenshot 2026-03-14 at 09.27.10.png");
    await act(async () => bridge.emit("capture-complete", null));
    await advance(0);
    expect(container.querySelector('[data-testid="qao-caption"]')!.textContent).toContain("09.27.10.png");
    await advance(1900);
    expect(closes()).toBe(0);
    await advance(200);
    expect(closes()).toBe(1);
  });

  it("a same capture shown again does not restart the countdown", async () => {
    await advance(1500);
    await act(async () => bridge.emit("capture-complete", null));
    await advance(600);
    expect(closes()).toBe(1);
  });

  it("closes after Annotate and a menu item, stays open after Copy and after a failed Annotate", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(buttons()).toEqual(["Annotate", "Copy", "Save", "More"]);
    await click(button("Copy"));
    await advance(0);
    expect(button("✓ Copied!")).toBeDefined();
    await advance(1200);
    expect(button("Copy")).toBeDefined();
    expect(closes()).toBe(0);

    bridge.setReply("open_annotate", { error: "annotate window failed: no display" });
    await click(button("Annotate"));
    await advance(0);
    expect(closes()).toBe(0);

    bridge.setReply("pin_capture", { error: "bad image: unsupported" });
    await click(button("More"));
    await click([...card().querySelectorAll('[role="menuitem"]')].find((b) => b.textContent === "Pin to screen")!);
    await advance(0);
    expect(bridge.callsOf("pin_capture").map((c) => c.args)).toEqual([{ path: last.path }]);
    expect(closes()).toBe(1);
    expect(console.error).toHaveBeenCalledWith("pin failed: bad image: unsupported");
  });

  it("offers Open for a video, which closes after it succeeded", async () => {
    last = capture("Recording 2026-03-14 at 09.30.00.mp4", "video");
    await act(async () => bridge.emit("capture-complete", null));
    await advance(0);
    expect(buttons()).toEqual(["Open", "Save", "More"]);
    expect(card().querySelector("img")!.getAttribute("alt")).toBe("Captured video");
    await click(button("More"));
    expect([...card().querySelectorAll('[role="menuitem"]')].map((b) => b.textContent)).toEqual(["Open folder", "Delete"]);
    await click(button("More"));
    await click(button("Open"));
    await advance(0);
    expect(bridge.callsOf("open_capture").map((c) => c.args)).toEqual([{ path: last.path }]);
    expect(closes()).toBe(1);
  });

  it("lifts the drag pause when the drag cannot start, and the countdown goes on", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const thumbnail = card().querySelector<HTMLElement>('[role="button"]')!;
    const dragStart = () => act(async () => void thumbnail.dispatchEvent(new Event("dragstart", { bubbles: true, cancelable: true })));

    bridge.setReply("plugin:drag|start_drag", { error: "no mouse button is held over the window" });
    await advance(1000);
    await dragStart();
    await advance(0);
    await advance(1100); // the countdown went on where it was
    expect(closes()).toBe(1);
  });

  it("stays open for a drag in progress and closes when it ends", async () => {
    let end: (r: unknown) => void = () => {};
    bridge.setReply("plugin:drag|start_drag", { handler: () => new Promise((ok) => (end = ok)) });
    const thumbnail = card().querySelector<HTMLElement>('[role="button"]')!;
    await act(async () => void thumbnail.dispatchEvent(new Event("dragstart", { bubbles: true, cancelable: true })));
    expect(bridge.callsOf("plugin:drag|start_drag").map((c) => c.args)).toEqual([{ item: [last.path], icon: last.path }]);
    await advance(20_000);
    expect(closes()).toBe(0);
    await act(async () => end({ result: "dropped" }));
    await advance(0);
    expect(closes()).toBe(1);
  });
});
