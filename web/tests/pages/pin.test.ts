// The pin page in Chromium: the image from its address, the toolbar and its window calls, locking with the
// unlock corner, "pins-unlocked", and the failures that leave the pin empty or unlocked.
import type { Page } from "playwright-core";
import { beforeAll, describe, expect, it } from "vitest";
import { decodePng, encodePng, hexToRgba, near, usePages, type OpenedPage } from "./harness";

const PATH = "/home/u/Pictures/Morvane/Screenshot 2026-03-14 at 09.26.53 #1 & 100%.png";
const ADDRESS = "pin.html?path=" + encodeURIComponent(PATH);
const QUADRANTS = ["#FF0000", "#00FF00", "#0000FF", "#FFFF00"];

/** 8 x 4 pixels: red, green / blue, yellow quadrants of 4 x 2 each. */
function quadrantImage(): string {
  const rgba = new Uint8Array(8 * 4 * 4);
  for (let y = 0; y < 4; y++) {
    for (let x = 0; x < 8; x++) {
      const { r, g, b } = hexToRgba(QUADRANTS[(y >> 1) * 2 + (x >> 2)]);
      rgba.set([r, g, b, 255], (y * 8 + x) * 4);
    }
  }
  return "data:image/png;base64," + encodePng(8, 4, rgba).toString("base64");
}

// A 400 x 200 window at (100, 50) on a monitor of scale 1.5: its unlock corner spans x 434..500, y 50..116.
const WINDOW = { x: 100, y: 50, width: 400, height: 200, scaleFactor: 1.5 };
const VIEWPORT = { width: 400, height: 200 };

const bridge = (page: Page) => ({
  args: (name: string) => page.evaluate((n) => (window as any).__fakeBridge.callsOf(n).map((c: any) => c.args), name),
  count: (name: string) => page.evaluate((n) => (window as any).__fakeBridge.callsOf(n).length, name),
  waitCount: (name: string, count: number) =>
    page.waitForFunction(([n, c]) => (window as any).__fakeBridge.callsOf(n).length === c, [name, count] as const, { timeout: 5000 }),
  cursor: (x: number, y: number) => page.evaluate(([cx, cy]) => Object.assign((window as any).__fakeBridge.cursor, { x: cx, y: cy }), [x, y]),
  emit: (name: string) => page.evaluate((n) => (window as any).__fakeBridge.emit(n, null), name),
});
const CLICK_THROUGH = "plugin:window|set_ignore_cursor_events";

/** Hovers the pin and waits for the toolbar to have faded in. */
async function showToolbar(page: Page) {
  await page.mouse.move(200, 60);
  await page.waitForFunction(() => {
    const bar = document.querySelector('[data-testid="pin-controls"]');
    return bar !== null && getComputedStyle(bar).opacity === "1";
  });
}

/** Locks the pin through its toolbar and waits for the unlock button. */
async function lock(page: Page) {
  await showToolbar(page);
  await page.click('[aria-label="Lock pin"]');
  await page.waitForSelector('[aria-label="Unlock pin"]');
}

describe("pin page", () => {
  const pages = usePages();
  let opened: OpenedPage;
  beforeAll(async () => {
    opened = await pages.open(ADDRESS, {
      viewport: VIEWPORT,
      bridge: { label: "pin-1", window: WINDOW, commands: { read_image_data_url: { reply: quadrantImage() } } },
    });
  });

  it("shows the capture of its address stretched over the whole pin", async () => {
    await opened.goto(ADDRESS);
    const { page } = opened;
    await page.waitForFunction(() => (document.querySelector("img") as HTMLImageElement | null)?.complete === true);
    expect(await bridge(page).args("read_image_data_url")).toEqual([{ path: PATH }]);
    await page.mouse.move(200, 100);
    // The toolbar sits centred 8 px above the bottom edge.
    await showToolbar(page);
    const bar = await page.$eval('[data-testid="pin-controls"]', (el) => el.getBoundingClientRect().toJSON());
    expect(bar.bottom).toBe(192);
    expect(Math.abs(bar.left + bar.width / 2 - 200)).toBeLessThanOrEqual(0.5);

    await page.mouse.move(-10, -10);
    const shot = decodePng(await page.screenshot());
    const samples = [
      [20, 20],
      [380, 20],
      [20, 180],
      [380, 180],
    ].map(([x, y]) => shot.pixel(x, y));
    samples.forEach((pixel, i) => expect(near(pixel, hexToRgba(QUADRANTS[i])), `quadrant ${i}: ${JSON.stringify(pixel)}`).toBe(true));
    expect(opened.errors).toEqual([]);
  });

  it("moves with a press on the image, closes by button or Delete, and shows no context menu", async () => {
    await opened.goto(ADDRESS);
    const { page } = opened;
    const calls = bridge(page);
    await page.waitForSelector("img");
    await page.mouse.move(60, 60);
    await page.mouse.down();
    await calls.waitCount("plugin:window|start_dragging", 1);
    await page.mouse.up();
    const prevented = await page.evaluate(() => {
      const seen = new Promise<boolean>((ok) => window.addEventListener("contextmenu", (e) => ok(e.defaultPrevented), { once: true }));
      document.querySelector("img")!.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, button: 2 }));
      return seen;
    });
    expect(prevented).toBe(true);
    await page.mouse.down({ button: "right" });
    await page.mouse.up({ button: "right" });
    expect(await calls.count("plugin:window|start_dragging")).toBe(1);

    await page.keyboard.press("Delete");
    await calls.waitCount("plugin:window|close", 1);

    await opened.goto(ADDRESS);
    await showToolbar(page);
    expect(await page.getAttribute('[aria-label="Close pin"]', "title")).toBe("Close pin (Delete)");
    await page.click('[aria-label="Close pin"]');
    await bridge(page).waitCount("plugin:window|close", 1);
    expect(opened.errors).toEqual([]);
  });

  it("sets the opacity of the whole pin, never below 20 %", async () => {
    await opened.goto(ADDRESS);
    const { page } = opened;
    await showToolbar(page);
    const slider = '[aria-label="Pin opacity"]';
    const state = () =>
      page.evaluate((sel) => ({
        title: document.querySelector(sel)!.getAttribute("title"),
        opacity: getComputedStyle(document.querySelector('[data-testid="pin-root"]')!).opacity,
      }), slider);
    expect(await state()).toEqual({ title: "Opacity 100%", opacity: "1" });
    await page.focus(slider);
    await page.keyboard.press("ArrowLeft");
    expect(await state()).toEqual({ title: "Opacity 99%", opacity: "0.99" });
    await page.keyboard.press("Home");
    await page.keyboard.press("ArrowLeft");
    expect(await state()).toEqual({ title: "Opacity 20%", opacity: "0.2" });
    // The slider holds the focus, so the toolbar stays after the pointer left.
    await page.mouse.move(-10, -10);
    expect(await page.$eval('[data-testid="pin-controls"]', (el) => getComputedStyle(el).opacity)).toBe("1");
  });

  it("locks: click-through, a hint, and the pointer back only while the cursor is in the top-right corner", async () => {
    await opened.goto(ADDRESS);
    const { page } = opened;
    const calls = bridge(page);
    await calls.cursor(300, 150);
    await lock(page);
    expect(await calls.args(CLICK_THROUGH)).toEqual([{ ignore: true }]);
    expect(await page.textContent('[data-testid="pin-hint"]')).toBe("Locked — click the lock in the top-right corner to unlock");
    expect(await page.$('[data-testid="pin-controls"]')).toBeNull();
    await page.waitForSelector('[data-testid="pin-hint"]', { state: "detached", timeout: 5000 });

    // The corner's far bounds count as inside; one pixel to the left is outside.
    await calls.cursor(500, 116);
    await calls.waitCount(CLICK_THROUGH, 2);
    await calls.cursor(434, 50);
    await calls.cursor(433, 50);
    await calls.waitCount(CLICK_THROUGH, 3);
    await page.waitForTimeout(200);
    expect(await calls.args(CLICK_THROUGH)).toEqual([{ ignore: true }, { ignore: false }, { ignore: true }]);

    await calls.cursor(480, 60);
    await calls.waitCount(CLICK_THROUGH, 4);
    await page.click('[aria-label="Unlock pin"]');
    await calls.waitCount(CLICK_THROUGH, 5);
    expect((await calls.args(CLICK_THROUGH))[4]).toEqual({ ignore: false });
    await showToolbar(page);
    // Unlocked pins no longer watch the corner.
    await calls.cursor(300, 150);
    await page.waitForTimeout(200);
    expect(await calls.count(CLICK_THROUGH)).toBe(5);
    expect(opened.errors).toEqual([]);
  });

  it('leaves its lock on "pins-unlocked", which has already made it clickable', async () => {
    await opened.goto(ADDRESS);
    const { page } = opened;
    const calls = bridge(page);
    await calls.cursor(300, 150);
    await lock(page);
    await calls.emit("pins-unlocked");
    await page.waitForSelector('[aria-label="Unlock pin"]', { state: "detached" });
    expect(await page.$('[data-testid="pin-hint"]')).toBeNull();
    await showToolbar(page);
    await calls.cursor(480, 60);
    await page.waitForTimeout(200);
    expect(await calls.args(CLICK_THROUGH)).toEqual([{ ignore: true }]);
    expect(opened.errors).toEqual([]);
  });

  it("an unreadable image leaves the pin dark; failed click-through keeps or ends the lock as asked", async () => {
    const opened = await pages.open(ADDRESS, {
      viewport: VIEWPORT,
      bridge: {
        label: "pin-2",
        window: WINDOW,
        commands: {
          read_image_data_url: { error: "path outside readable folders" },
          [CLICK_THROUGH]: { error: "window gone" },
        },
      },
    });
    const { page } = opened;
    await page.waitForFunction(() => (window as any).__fakeBridge.callsOf("read_image_data_url").length === 1);
    await page.waitForFunction(() => document.querySelector('[data-testid="pin-frame"]') !== null);
    await page.mouse.move(-10, -10);
    await page.waitForTimeout(100);
    expect(opened.errors).toEqual(["read_image_data_url failed: path outside readable folders"]);
    expect(await page.$("img")).toBeNull();
    const shot = decodePng(await page.screenshot());
    expect(near(shot.pixel(200, 100), hexToRgba("#222222")), JSON.stringify(shot.pixel(200, 100))).toBe(true);

    // Locking fails: the pin stays unlocked.
    await showToolbar(page);
    await page.click('[aria-label="Lock pin"]');
    await page.waitForFunction(() => (window as any).__fakeBridge.callsOf("plugin:window|set_ignore_cursor_events").length === 1);
    await page.waitForTimeout(100);
    expect(opened.errors.slice(1)).toEqual(["pin lock failed: window gone"]);
    expect(await page.$('[aria-label="Unlock pin"]')).toBeNull();
    expect(await page.$('[aria-label="Lock pin"]')).not.toBeNull();

    // Unlocking fails: the page says so and is unlocked all the same.
    await page.evaluate((name) => {
      (window as any).__fakeBridge.setReply(name, {
        handler: (args: { ignore: boolean }) => {
          if (!args.ignore) throw "window gone";
          return true;
        },
      });
    }, CLICK_THROUGH);
    await lock(page);
    await page.click('[aria-label="Unlock pin"]');
    await page.waitForSelector('[aria-label="Lock pin"]', { state: "attached" });
    await page.waitForFunction(() => (window as any).__fakeBridge.callsOf("plugin:window|set_ignore_cursor_events").length === 3);
    await page.waitForTimeout(100);
    expect(opened.errors.slice(2)).toEqual(["pin unlock failed: window gone"]);
    await opened.close();
  });
});
