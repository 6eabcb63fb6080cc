import { beforeEach, describe, expect, it, vi } from "vitest";
import { emit, listen, type EventRecord } from "../../src/shell";
import { onEvent } from "../../src/shared/settings";
import { installFakeBridge, settle } from "./bridge";

describe("events", () => {
  beforeEach(() => {
    installFakeBridge();
  });

  it("delivers a native event to every subscription of that name, as {event, payload}", async () => {
    const seen: Array<[string, EventRecord]> = [];
    const offA = await listen("capture-complete", (e) => seen.push(["a", e]));
    const offB = await listen("capture-complete", (e) => seen.push(["b", e]));
    const offOther = await listen("history-changed", (e) => seen.push(["other", e]));

    window.__morvaneEvent!("capture-complete", { path: "/p.png" });
    expect(seen).toEqual([
      ["a", { event: "capture-complete", payload: { path: "/p.png" } }],
      ["b", { event: "capture-complete", payload: { path: "/p.png" } }],
    ]);
    offA();
    offB();
    offOther();
  });

  it("removes exactly one subscription per unsubscribe, even for the same handler twice", async () => {
    const handler = vi.fn();
    const first = await listen("settings-changed", handler);
    const second = await listen("settings-changed", handler);
    first();
    first(); // a second call must not remove the other subscription
    window.__morvaneEvent!("settings-changed", null);
    expect(handler).toHaveBeenCalledTimes(1);
    second();
    window.__morvaneEvent!("settings-changed", null);
    expect(handler).toHaveBeenCalledTimes(1);
  });

  it("keeps delivering when a handler throws or unsubscribes during delivery", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const later = vi.fn();
    const off1 = await listen("scroll-progress", () => {
      throw new Error("boom");
    });
    const off2: () => void = await listen("scroll-progress", () => off2());
    const off3 = await listen("scroll-progress", later);
    window.__morvaneEvent!("scroll-progress", 1);
    window.__morvaneEvent!("scroll-progress", 2);
    expect(later.mock.calls.map(([e]) => e.payload)).toEqual([1, 2]);
    expect(console.error).toHaveBeenCalledTimes(2);
    off1();
    off3();
  });

  it("onEvent hands the handler the payload alone", async () => {
    const handler = vi.fn();
    const off = await onEvent("recording-error", handler);
    window.__morvaneEvent!("recording-error", { message: "encoder failed" });
    expect(handler).toHaveBeenCalledWith({ message: "encoder failed" });
    off();
  });

  it("tells the native side of a name's first listener and its last, in order, and resolves once it is in", async () => {
    const bridge = installFakeBridge();
    const told: string[] = [];
    // An unlisten that takes longer to arrive than the listen sent after it would overtake it.
    for (const [op, delayMs] of [["listen", 0], ["unlisten", 5]] as const)
      bridge.setReply(`plugin:event|${op}`, {
        handler: async (args) => {
          await new Promise((resolve) => setTimeout(resolve, delayMs));
          told.push(`${op} ${String(args.event)}`);
        },
      });
    const first = await listen("history-changed", () => undefined);
    expect(told).toEqual(["listen history-changed"]);
    const second = await listen("history-changed", () => undefined);
    first();
    expect(told).toEqual(["listen history-changed"]);
    // The last listener goes and one comes at once (an effect run again): the unlisten is not overtaken.
    second();
    const third = await listen("history-changed", () => undefined);
    expect(told).toEqual(["listen history-changed", "unlisten history-changed", "listen history-changed"]);
    third();
    await vi.waitFor(() => expect(told.at(-1)).toBe("unlisten history-changed"));
  });

  it("emits to every window through the event plugin, this one included", async () => {
    const bridge = installFakeBridge();
    const handler = vi.fn();
    const off = await listen("capture-set-mode", handler);
    await emit("capture-set-mode", "window");
    expect(bridge.calls).toEqual([{ name: "plugin:event|emit", args: { event: "capture-set-mode", payload: "window" } }]);
    await settle();
    expect(handler).toHaveBeenCalledWith({ event: "capture-set-mode", payload: "window" });
    off();
  });
});
