// The quick-access overlay in Chromium: the card for a still and for a video.
import { describe, expect, it } from "vitest";
import { THUMB_DATA_URL } from "./fixtures/history";
import { usePages } from "./harness";

const fake = (page: import("playwright-core").Page) => ({
  emit: (name: string, payload: unknown = null) =>
    page.evaluate(([n, p]) => (window as any).__fakeBridge.emit(n, p), [name, payload] as const),
});

function last(name: string, kind: string) {
  return { path: `/home/u/Pictures/Morvane/${name}`, width: 1920, height: 1080, createdAt: "2026-03-14T09:26:53+01:00", kind, thumbDataUrl: THUMB_DATA_URL };
}

describe("quick-access overlay page", () => {
  const pages = usePages();

  it.each([
    {
      capture: last("Screenshot 2026-03-14 at 09.26.53.png", "area"),
      buttons: ["Annotate", "Copy", "Save", "More"],
      menu: ["Open folder", "Pin to screen", "Background…", "Delete"],
      alt: "Captured screenshot",
      badge: null,
    },
    {
      capture: last("Recording 2026-03-14 at 09.30.00.mp4", "video"),
      buttons: ["Open", "Save", "More"],
      menu: ["Open folder", "Delete"],
      alt: "Captured video",
      badge: "VIDEO",
    },
    {
      capture: last("Recording 2026-03-14 at 09.31.00.gif", "gif"),
      buttons: ["Open", "Save", "More"],
      menu: ["Open folder", "Delete"],
      alt: "Captured gif",
      badge: "GIF",
    },
  ])("shows the card of a $capture.kind capture", async ({ capture, buttons, menu, alt, badge }) => {
    const opened = await pages.open("qao.html", {
      viewport: { width: 320, height: 296 },
      bridge: {
        label: "qao",
        commands: {
          get_last_capture: { reply: capture },
          get_qao_config: { reply: { durationMs: 60_000, position: "bottom-right" } },
        },
      },
    });
    const { page } = opened;
    const card = '[data-testid="qao-card"]';
    await page.waitForSelector(card);
    // It slides in to 16 px from the right and bottom edges, 280 px wide.
    await page.waitForFunction(
      (sel) => Math.abs(document.querySelector(sel)!.getBoundingClientRect().right - 304) < 0.5,
      card,
    );
    const box = await page.$eval(card, (el) => el.getBoundingClientRect().toJSON());
    expect(box.width).toBe(280);
    expect(box.bottom).toBe(280);
    expect(await page.$$eval(`${card} button`, (bs) => bs.map((b) => b.getAttribute("aria-label") ?? b.textContent))).toEqual(buttons);
    expect(await page.getAttribute(`${card} img`, "alt")).toBe(alt);
    expect(await page.textContent('[data-testid="qao-caption"]')).toBe(`1920 × 1080 · ${capture.path.split("/").pop()}`);
    const text = await page.textContent(card);
    if (badge) expect(text).toContain(badge);
    else expect(text).not.toMatch(/GIF|VIDEO/);

    await page.click('[aria-label="More"]');
    expect(await page.$$eval('[role="menuitem"]', (items) => items.map((i) => i.textContent))).toEqual(menu);
    // Leaving the card closes the menu.
    await page.mouse.move(5, 5);
    await page.waitForFunction(() => document.querySelector('[role="menuitem"]') === null);
    expect(opened.errors).toEqual([]);
    await opened.close();
  });

  it("tells its window the shape it draws: the card where it rests, and the menu while it is open", async () => {
    const opened = await pages.open("qao.html", {
      viewport: { width: 320, height: 296 },
      bridge: {
        label: "qao",
        commands: {
          get_last_capture: { reply: last("Screenshot.png", "area") },
          get_qao_config: { reply: { durationMs: 60_000, position: "bottom-right" } },
        },
      },
    });
    const { page } = opened;
    const shape = () => page.evaluate(() => JSON.stringify((window as any).__fakeBridge.windowState.shape ?? null));
    const boxOf = (sel: string, radius: number) =>
      page.$eval(sel, (el, r) => { const b = el.getBoundingClientRect(); return { x: b.x, y: b.y, width: b.width, height: b.height, radius: r }; }, radius);
    const card = '[data-testid="qao-card"]';
    await page.waitForSelector(card);
    // Reported while it slides in, and at rest once it is there.
    await page.waitForFunction(() => {
      const s = (window as any).__fakeBridge.windowState.shape;
      return s?.length === 1 && s[0].x === 24 && s[0].width === 280;
    });
    expect(JSON.parse(await shape())).toEqual([await boxOf(card, 16)]);
    expect(opened.errors).toEqual([]);

    await page.click('[aria-label="More"]');
    await page.waitForFunction(() => (window as any).__fakeBridge.windowState.shape?.length === 2);
    await page.waitForFunction(() => document.getAnimations().length === 0);
    await page.waitForFunction(
      (expected) => JSON.stringify((window as any).__fakeBridge.windowState.shape) === expected,
      JSON.stringify([await boxOf(card, 16), await boxOf('[role="menu"]', 12)]),
    );
    await page.mouse.move(5, 5);
    await page.waitForFunction(() => (window as any).__fakeBridge.windowState.shape?.length === 1);
    await opened.close();
  });

  it("kept for re-use: waits with no card, shows each capture it is handed, and goes back to an empty standby", async () => {
    let current = last("First.png", "area");
    const opened = await pages.open("qao.html?standby=1", {
      viewport: { width: 320, height: 296 },
      bridge: {
        label: "qao",
        commands: {
          get_last_capture: { page: "__lastCapture" },
          get_qao_config: { reply: { durationMs: 800, position: "bottom-right" } },
        },
      },
      // The web process extension's word that the window drawn off the screen may go.
      prepare: (page) =>
        page.addInitScript(() => {
          (window as any).__standbyReports = 0;
          (window as any).__morvaneStandbyDrawn = () => (window as any).__standbyReports++;
        }),
    });
    const { page } = opened;
    const bridge = fake(page);
    const reports = () => page.evaluate(() => (window as any).__standbyReports as number);
    const calls = (name: string) => page.evaluate((n) => (window as any).__fakeBridge.callsOf(n).length as number, name);
    const setCapture = (c: unknown) => page.evaluate((v) => ((window as any).__lastCapture = () => ({ reply: v })), c);
    await setCapture(current);
    await page.mouse.move(5, 5);
    // Made ahead: it reports its standby once listening and asks for no capture and shows none.
    await page.waitForFunction(() => (window as any).__standbyReports === 1);
    expect(await calls("get_last_capture")).toBe(0);
    expect(await page.$('[data-testid="qao-card"]')).toBeNull();

    for (const name of ["First.png", "Second.png"]) {
      current = last(name, "area");
      await setCapture(current);
      const before = await calls("plugin:window|close_to_standby");
      await bridge.emit("capture-complete", { path: current.path });
      await page.waitForFunction((n) => document.querySelector('[data-testid="qao-caption"]')?.textContent?.endsWith(n), name);
      // Its display time runs from the hand-over; it closes to standby, never for good.
      await page.waitForFunction((b) => (window as any).__fakeBridge.callsOf("plugin:window|close_to_standby").length === b + 1, before, { timeout: 5000 });
      expect(await calls("plugin:window|close")).toBe(0);
      const reported = await reports();
      await bridge.emit("window-standby");
      // The card goes, the shape is emptied, then the standby frame is reported.
      await page.waitForFunction((r) => (window as any).__standbyReports === r + 1, reported);
      expect(await page.$('[data-testid="qao-card"]')).toBeNull();
      expect(await page.evaluate(() => JSON.stringify((window as any).__fakeBridge.windowState.shape))).toBe("[]");
    }
    // In standby no countdown runs: nothing closes the hidden window.
    const closes = await calls("plugin:window|close_to_standby");
    await page.waitForTimeout(1200);
    expect(await calls("plugin:window|close_to_standby")).toBe(closes);
    expect(opened.errors).toEqual([]);
    await opened.close();
  });

  it("closes its window when the display time runs out", async () => {
    const opened = await pages.open("qao.html", {
      viewport: { width: 320, height: 296 },
      bridge: {
        label: "qao",
        commands: {
          get_last_capture: { reply: last("Screenshot.png", "area") },
          get_qao_config: { reply: { durationMs: 600, position: "bottom-right" } },
        },
      },
    });
    const { page } = opened;
    await page.mouse.move(5, 5);
    await page.waitForFunction(() => (window as any).__fakeBridge.callsOf("plugin:window|close").length === 1, null, { timeout: 5000 });
    await page.waitForTimeout(200);
    expect(await page.evaluate(() => (window as any).__fakeBridge.callsOf("plugin:window|close").length)).toBe(1);
    await opened.close();
  });
});
