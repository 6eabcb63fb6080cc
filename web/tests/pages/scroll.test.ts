// The scroll page in Chromium: the border view, and the controls' status rules, timers, preview and the
// one stop command per capture, driven by events of the fake bridge.
import type { Page } from "playwright-core";
import { beforeAll, describe, expect, it } from "vitest";
import { usePages, type OpenedPage } from "./harness";

const bridge = (page: Page) => ({
  emit: (name: string, payload: unknown = null) =>
    page.evaluate(([n, p]) => (window as any).__fakeBridge.emit(n, p), [name, payload] as const),
  args: (name: string) => page.evaluate((n) => (window as any).__fakeBridge.callsOf(n).map((c: any) => c.args), name),
  setReply: (name: string, spec: unknown) =>
    page.evaluate(([n, s]) => (window as any).__fakeBridge.setReply(n, s), [name, spec] as const),
});
const status = (page: Page) => page.$eval('[data-testid="scroll-status"]', (el) => el.textContent);
const waitStatus = (page: Page, text: string) =>
  page.waitForFunction((t) => document.querySelector('[data-testid="scroll-status"]')?.textContent === t, text, { timeout: 5000 });
const done = '[title="Finish and save the stitched screenshot (Enter)"]';
const cancel = '[aria-label="Cancel scrolling capture"]';
// The page listens asynchronously: wait for its first render before sending events.
const ready = (page: Page) => page.waitForSelector('[data-testid="scroll-status"]');

describe("scroll page", () => {
  const pages = usePages();
  let opened: OpenedPage;
  beforeAll(async () => {
    opened = await pages.open("scroll.html", {
      viewport: { width: 320, height: 200 },
      bridge: { label: "scroll-controls", commands: { stop_scroll_capture: { reply: null } } },
    });
  });

  it("draws only a click-through 3-pixel frame in the border window", async () => {
    await opened.goto("scroll.html?role=border");
    const border = await opened.page.$eval('[data-testid="scroll-border"]', (el) => {
      const s = getComputedStyle(el);
      return [s.borderTopWidth, s.borderStyle, s.pointerEvents, s.boxSizing, el.getBoundingClientRect().width];
    });
    expect(border).toEqual(["3px", "solid", "none", "border-box", 320]);
    expect(await opened.page.$(done)).toBeNull();
    expect(await opened.page.title()).toBe("Morvane Scrolling Capture");
  });

  it("shows the height, then the preview, the slow-device hint and the pause", async () => {
    await opened.goto("scroll.html");
    const { page } = opened;
    await ready(page);
    expect(await status(page)).toBe("Scroll down slowly0px");
    expect(await page.$eval('[data-testid="scroll-status"] b', (el) => el.textContent)).toBe("slowly");
    expect(await page.$('img[alt="Stitched preview"]')).toBeNull();

    await page.waitForTimeout(100);
    await bridge(page).emit("scroll-progress", { height: 1234 });
    await waitStatus(page, "Scroll down slowly1234px");
    const png = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==";
    await bridge(page).emit("scroll-preview", { png, w: 1, h: 1 });
    await page.waitForSelector('img[alt="Stitched preview"]');

    await bridge(page).emit("scroll-slow-device");
    await waitStatus(page, "Scroll gently — large area1234px");

    await bridge(page).emit("scroll-idle");
    await waitStatus(page, "Paused — scroll on, or click Done");
    expect(await page.$eval(done, (el) => getComputedStyle(el).animationName)).toBe("scroll-pulse");
    await bridge(page).emit("scroll-progress", { height: 1300 });
    await waitStatus(page, "Scroll gently — large area1300px");  // slow stays for the whole capture
    expect(await page.$eval(done, (el) => getComputedStyle(el).animationName)).toBe("none");
  });

  it("keeps the too-fast warning until 2.5 s after the latest tracking loss", async () => {
    await opened.goto("scroll.html");
    const { page } = opened;
    await ready(page);
    await page.waitForTimeout(100);
    await bridge(page).emit("scroll-idle");
    await waitStatus(page, "Paused — scroll on, or click Done");
    await bridge(page).emit("scroll-tracking-lost");
    await waitStatus(page, "⚠ Too fast — scroll slower");
    await page.waitForTimeout(1000);
    await bridge(page).emit("scroll-tracking-lost");
    const second = Date.now();
    await page.waitForTimeout(2000);  // 3 s after the first
    expect(await status(page)).toBe("⚠ Too fast — scroll slower");
    await waitStatus(page, "Scroll down slowly0px");  // the loss also ended the pause
    expect(Date.now() - second).toBeGreaterThanOrEqual(2400);
  });

  it("sends one stop per press, and lets the user try again when it fails", async () => {
    await opened.goto("scroll.html");
    const { page } = opened;
    await ready(page);
    await bridge(page).setReply("stop_scroll_capture", { error: "poisoned lock: another task failed inside" });
    await page.click(done);
    await page.waitForFunction(() => !(document.querySelector('[title^="Finish"]') as HTMLButtonElement).disabled);
    expect(await bridge(page).args("stop_scroll_capture")).toEqual([{ save: true }]);

    // Once a stop succeeded the page stays in the saving state until the native side closes the window.
    await bridge(page).setReply("stop_scroll_capture", { reply: null });
    await page.click(cancel);
    await waitStatus(page, "Saving…");
    expect(await page.$eval(done, (el) => [(el as HTMLButtonElement).disabled, getComputedStyle(el).opacity])).toEqual([true, "0.6"]);
    await page.click(done, { force: true });
    await page.click(cancel, { force: true });
    await page.waitForTimeout(200);
    expect(await bridge(page).args("stop_scroll_capture")).toEqual([{ save: true }, { save: false }]);
  });
});
