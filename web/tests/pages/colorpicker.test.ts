// The colour picker window in Chromium: the colour from its address, copying with the timed check mark,
// the header as the drag handle, and the ways to close it.
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { decodePng, hexToRgba, near, usePages, type OpenOptions } from "./harness";

const WRITE_TEXT = "plugin:clipboard|write_text";
const VIEWPORT = { width: 280, height: 250 };

function calls(page: Page, name: string): Promise<unknown[]> {
  return page.evaluate((n) => (window as any).__fakeBridge.callsOf(n).map((c: { args: unknown }) => c.args), name);
}

function rowIcon(page: Page, label: string): Promise<string | null> {
  return page.getAttribute(`[data-row="${label}"] svg`, "data-icon");
}

describe("colour picker page", () => {
  const pages = usePages();

  const open = (file: string, options: OpenOptions = {}) =>
    pages.open(file, { viewport: VIEWPORT, ...options, bridge: { label: "colorpicker", ...options.bridge } });

  it("shows the colour of its address", async () => {
    const cases = [
      { file: "colorpicker.html?hex=ff3b30", rows: ["#ff3b30", "rgb(255, 59, 48)", "hsl(3, 100%, 59%)"], swatch: "#ff3b30" },
      { file: "colorpicker.html", rows: ["#000000", "rgb(0, 0, 0)", "hsl(0, 0%, 0%)"], swatch: "#000000" },
      { file: "colorpicker.html?hex=FFF", rows: ["#fff", "rgb(0, 15, 255)", "hsl(236, 100%, 50%)"], swatch: "#000fff" },
    ];
    const opened = await open(cases[0].file);
    const { page } = opened;
    for (const { file, rows, swatch } of cases) {
      await opened.goto(file);
      await page.waitForSelector('[data-row="HSL"]');
      expect(await page.$$eval("[data-row]", (bs) => bs.map((b) => [b.textContent, b.getAttribute("title")])), file).toEqual([
        [`HEX${rows[0]}`, `Copy ${rows[0]}`],
        [`RGB${rows[1]}`, `Copy ${rows[1]}`],
        [`HSL${rows[2]}`, `Copy ${rows[2]}`],
      ]);
      expect(await page.textContent('[data-testid="picker-header"]')).toBe("Color picked");
      const close = page.locator('[data-testid="picker-header"] button');
      expect([await close.getAttribute("aria-label"), await close.getAttribute("title")]).toEqual(["Close", "Close (Esc)"]);

      // The card fills the window; the swatch below the header is 56 px high and painted in the colour.
      const card = await page.$eval('[data-testid="picker-card"]', (el) => el.getBoundingClientRect().toJSON());
      expect([card.width, card.height]).toEqual([VIEWPORT.width, VIEWPORT.height]);
      const box = await page.$eval('[data-testid="picker-swatch"]', (el) => el.getBoundingClientRect().toJSON());
      expect(box.height).toBe(56);
      const shot = decodePng(await page.screenshot());
      const centre = shot.pixel(Math.round(box.x + box.width / 2), Math.round(box.y + box.height / 2));
      expect(near(centre, hexToRgba(swatch)), `${file}: ${JSON.stringify(centre)}`).toBe(true);
      expect(opened.errors).toEqual([]);
    }
    await opened.close();
  });

  it("copies a row's text and shows the check mark for 1100 ms", async () => {
    const opened = await open("colorpicker.html?hex=ff3b30", {
      bridge: { commands: { [WRITE_TEXT]: { reply: null } } },
      prepare: (page) => page.clock.install({ time: 0 }),
    });
    const { page } = opened;
    await page.waitForSelector('[data-row="HEX"]');
    await page.clock.pauseAt(10_000);

    await page.click('[data-row="HEX"]');
    await page.waitForSelector('[data-row="HEX"] svg[data-icon="check"]');
    expect(await calls(page, WRITE_TEXT)).toEqual([{ text: "#ff3b30" }]);
    expect(await rowIcon(page, "RGB")).toBe("copy");
    await page.clock.runFor(1099);
    expect(await rowIcon(page, "HEX")).toBe("check");
    await page.clock.runFor(1);
    await page.waitForSelector('[data-row="HEX"] svg[data-icon="copy"]', { timeout: 2000 });

    // A second copy starts its own 1100 ms.
    await page.click('[data-row="HSL"]');
    await page.waitForSelector('[data-row="HSL"] svg[data-icon="check"]');
    await page.clock.runFor(600);
    await page.click('[data-row="HSL"]');
    // The copy's 1100 ms start when its write is answered: the clock moves on only after that.
    await page.waitForFunction((name) => (window as any).__fakeBridge.callsOf(name).length === 3, WRITE_TEXT);
    await page.clock.runFor(1000);
    expect(await rowIcon(page, "HSL")).toBe("check");
    await page.clock.runFor(100);
    await page.waitForSelector('[data-row="HSL"] svg[data-icon="copy"]', { timeout: 2000 });
    expect(await calls(page, WRITE_TEXT)).toEqual([{ text: "#ff3b30" }, { text: "hsl(3, 100%, 59%)" }, { text: "hsl(3, 100%, 59%)" }]);
    expect(opened.errors).toEqual([]);
    await opened.close();
  });

  it("a refused copy shows no check and is logged", async () => {
    const opened = await open("colorpicker.html?hex=808080", {
      bridge: { commands: { [WRITE_TEXT]: { error: "clipboard failed: no owner" } } },
    });
    const { page } = opened;
    await page.click('[data-row="RGB"]');
    await page.waitForFunction(() => (window as any).__fakeBridge.callsOf("plugin:clipboard|write_text").length === 1);
    await expect.poll(() => opened.errors.length).toBe(1);
    expect(opened.errors[0]).toContain("clipboard write failed");
    expect(opened.errors[0]).toContain("clipboard failed: no owner");
    expect(await rowIcon(page, "RGB")).toBe("copy");
    await opened.close();
  });

  it("drags by the header, and closes on Escape and on its close button", async () => {
    const opened = await open("colorpicker.html?hex=ff3b30", { bridge: { commands: { [WRITE_TEXT]: { reply: null } } } });
    const { page } = opened;
    await page.waitForSelector('[data-row="HEX"]');
    // A press on a row copies; it neither drags nor closes.
    await page.click('[data-row="RGB"]');
    await page.waitForSelector('[data-row="RGB"] svg[data-icon="check"]');
    const title = await page.$eval('[data-testid="picker-header"] span:nth-child(2)', (el) => el.getBoundingClientRect().toJSON());
    await page.mouse.move(title.x + 4, title.y + title.height / 2);
    await page.mouse.down();
    await page.mouse.up();
    expect(await calls(page, "plugin:window|start_dragging")).toHaveLength(1);
    expect(await calls(page, "plugin:window|close")).toHaveLength(0);

    await page.click('[aria-label="Close"]');
    await page.waitForFunction(() => (window as any).__fakeBridge.callsOf("plugin:window|close").length === 1, null, { timeout: 5000 });
    expect(await calls(page, "plugin:window|start_dragging")).toHaveLength(1);

    await page.keyboard.press("Escape");
    await page.waitForFunction(() => (window as any).__fakeBridge.callsOf("plugin:window|close").length === 2, null, { timeout: 5000 });
    expect(await calls(page, "plugin:window|start_dragging")).toHaveLength(1);
    await opened.close();
  });
});
