// The recorder page in Chromium: the red frame of the border window, and the toolbar of both kinds as it
// is laid out, dragged, counted down and stopped through the fake bridge.
import type { Page } from "playwright-core";
import { beforeAll, describe, expect, it } from "vitest";
import { usePages, type OpenedPage } from "./harness";

const fake = (page: Page) => ({
  emit: (name: string, payload: unknown = null) =>
    page.evaluate(([n, p]) => (window as any).__fakeBridge.emit(n, p), [name, payload] as const),
  args: (name: string) => page.evaluate((n) => (window as any).__fakeBridge.callsOf(n).map((c: any) => c.args), name),
});
const status = (page: Page) => page.$eval('[data-testid="recorder-status"]', (el) => el.textContent);
const waitStatus = (page: Page, text: string) =>
  page.waitForFunction((t) => document.querySelector('[data-testid="recorder-status"]')?.textContent === t, text, {
    timeout: 5000,
  });

describe("recorder page", () => {
  const pages = usePages();
  let opened: OpenedPage;
  beforeAll(async () => {
    opened = await pages.open("recorder.html", {
      viewport: { width: 260, height: 52 },
      bridge: {
        label: "gif-controls",
        commands: { stop_gif_recording: { reply: null }, stop_video_recording: { reply: null } },
      },
    });
  });

  it("draws only a click-through red 3-pixel frame in the border window on a transparent page", async () => {
    await opened.goto("recorder.html?role=border");
    const { page } = opened;
    const border = await page.$eval('[data-testid="recorder-border"]', (el) => {
      const s = getComputedStyle(el);
      const danger = getComputedStyle(document.documentElement).getPropertyValue("--danger").trim();
      return {
        width: s.borderTopWidth,
        style: s.borderStyle,
        colour: s.borderTopColor,
        danger,
        pointer: s.pointerEvents,
        box: s.boxSizing,
        radius: s.borderTopLeftRadius,
        size: [el.getBoundingClientRect().width, el.getBoundingClientRect().height],
        body: getComputedStyle(document.body).backgroundColor,
        bodyClass: document.body.className,
      };
    });
    expect(border).toMatchObject({
      width: "3px",
      style: "solid",
      colour: "rgb(255, 59, 48)",
      pointer: "none",
      box: "border-box",
      radius: "4px",
      size: [260, 52],
      body: "rgba(0, 0, 0, 0)",
      bodyClass: "capture-overlay",
    });
    expect(border.danger.toUpperCase()).toBe("#FF3B30");
    expect(await page.$('[data-testid="recorder-toolbar"]')).toBeNull();
    expect(await page.title()).toBe("Morvane Recording");
  });

  it("lays out a GIF toolbar in one row that fits its window, counts down and records", async () => {
    // A long countdown: the exact seconds are the unit tests' (fake timers); a loaded machine may take one.
    await opened.goto("recorder.html?delay=9000&max=60");
    const { page } = opened;
    await page.waitForSelector('[data-testid="recorder-status"]');
    expect(await status(page)).toMatch(/^Starting in [5-9]…$/);
    expect(await page.$('[title="Stop and save GIF"]')).toBeNull();
    const dot = await page.$eval('[data-testid="recorder-dot"]', (el) => [
      getComputedStyle(el).backgroundColor,
      getComputedStyle(el).animationName,
      getComputedStyle(el).animationDuration,
    ]);
    expect(dot).toEqual(["rgb(245, 166, 35)", "recorder-pulse", "1.2s"]);

    await fake(page).emit("gif-recording-started");
    await waitStatus(page, "REC 00:00");
    await waitStatus(page, "REC 00:01");
    const boxes = await page.evaluate(() =>
      ['[data-testid="recorder-dot"]', '[data-testid="recorder-status"]', '[title="Stop and save GIF"]', '[aria-label="Cancel recording"]'].map(
        (sel) => {
          const r = document.querySelector(sel)!.getBoundingClientRect();
          return { left: r.left, right: r.right, mid: r.top + r.height / 2 };
        },
      ),
    );
    for (let i = 1; i < boxes.length; i++) expect(boxes[i].left).toBeGreaterThanOrEqual(boxes[i - 1].right);
    for (const b of boxes) expect(Math.abs(b.mid - 26)).toBeLessThanOrEqual(1);
    expect(boxes[boxes.length - 1].right).toBeLessThanOrEqual(260 - 14 + 0.5);
    expect(await page.$eval('[data-testid="recorder-dot"]', (el) => getComputedStyle(el).backgroundColor)).toBe(
      "rgb(255, 59, 48)",
    );
  });

  it("moves the window when the background or the status is pressed, not from the buttons", async () => {
    await opened.goto("recorder.html?delay=0&max=60");
    const { page } = opened;
    await page.waitForSelector('[data-testid="recorder-status"]');
    const drags = () => fake(page).args("plugin:window|start_dragging").then((a) => a.length);
    await page.mouse.move(3, 26);
    await page.mouse.down();
    await page.mouse.up();
    await page.click('[data-testid="recorder-status"]');
    expect(await drags()).toBe(2);
    await page.hover('[aria-label="Cancel recording"]');
    await page.mouse.down();
    await page.mouse.up();
    expect(await drags()).toBe(2);
    expect(await fake(page).args("stop_gif_recording")).toEqual([{ save: false }]);
  });

  it("stops a video toolbar once with its own command and shows only the enabled meter", async () => {
    await opened.goto("recorder.html?kind=video&delay=0&mic=0&sys=1&max=7200");
    const { page } = opened;
    await page.waitForSelector('[title="Stop and save video"]');
    expect(await page.$$eval(".ss-meter", (els) => els.map((e) => e.textContent))).toEqual(["🔊"]);
    await fake(page).emit("audio-level", { channel: "system", rms: 1, peak: 1 });
    await page.waitForFunction(() => document.querySelectorAll('.ss-meter [data-state="lit"]').length === 10);
    await page.keyboard.press("Enter");
    await waitStatus(page, "Saving…");
    await page.click('[title="Stop and save video"]', { force: true });
    await page.keyboard.press("Escape");
    await page.waitForTimeout(200);
    expect(await fake(page).args("stop_video_recording")).toEqual([{ save: true }]);
    expect(await fake(page).args("stop_gif_recording")).toEqual([]);
  });
});
