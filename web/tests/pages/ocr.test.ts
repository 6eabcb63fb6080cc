// The OCR window in Chromium: the real engine, its worker, core and trained data as the build ships
// them, recognising committed pictures of rendered text (made with ImageMagick's label: and DejaVu Sans).
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { usePages, type OpenedPage } from "./harness";

const fixture = (name: string) =>
  "data:image/png;base64," + readFileSync(resolve(__dirname, "fixtures", name)).toString("base64");

const TEXT = "textarea";
const COPY = 'footer button';
const PICKER = 'button[title="Recognition languages"]';

const calls = (page: Page, name: string) =>
  page.evaluate((n) => (window as any).__fakeBridge.callsOf(n).map((c: any) => c.args), name);
const savedLanguages = (page: Page) =>
  page.evaluate(() => (window as any).__fakeBridge.files["settings.json"]?.ocrLanguages);
const confidence = async (page: Page) =>
  Number((await page.textContent('[data-testid="ocr-confidence"]'))!.match(/^Confidence: (\d+)%$/)![1]);

describe("OCR page", { timeout: 90_000 }, () => {
  const pages = usePages();

  async function open(image: string | { error: string }, ocrLanguages: unknown): Promise<OpenedPage> {
    const opened = await pages.open("ocr.html", {
      viewport: { width: 460, height: 520 },
      bridge: {
        label: "ocr",
        stores: { "settings.json": ocrLanguages === undefined ? {} : { ocrLanguages } },
        commands: {
          get_ocr_image: typeof image === "string" ? { reply: image } : image,
          "plugin:clipboard|write_text": { reply: null },
        },
      },
      // Every engine request must be answered by the build itself.
      prepare: async (page) => {
        await page.route(/^(?!http:\/\/127\.0\.0\.1)/, (route) =>
          route.request().url().startsWith("data:") ? route.continue() : route.abort(),
        );
      },
    });
    return opened;
  }

  /** Waits for a finished recognition; its time from page load is the figure the tests print. */
  async function recognised(page: Page): Promise<number> {
    await page.waitForSelector('[data-testid="ocr-confidence"]:not(:empty)', { timeout: 60_000 });
    return page.evaluate(() => performance.now());
  }

  it.each([
    {
      fixture: "ocr-eng.png",
      stored: ["eng"],
      label: "English",
      words: ["quick", "brown", "fox", "jumps", "lazy", "dog", "river."],
    },
    {
      // Russian comes from the system's trained data rather than a web package.
      fixture: "ocr-rus.png",
      stored: ["rus", "xyz"],
      label: "Russian",
      words: ["Съешь", "мягких", "французских", "булок,", "выпей", "чаю."],
    },
  ])("recognises $fixture with $label", async ({ fixture: file, stored, label, words }) => {
    const opened = await open(fixture(file), stored);
    const { page } = opened;
    const ms = await recognised(page);
    const text = await page.inputValue(TEXT);
    for (const word of words) expect(text.split(/\s+/)).toContain(word);
    expect(text).toBe(text.trim());
    expect(await confidence(page)).toBeGreaterThan(80);
    expect(await page.textContent(PICKER)).toBe(`${label}▾`);
    expect(await page.getAttribute('img[alt="OCR source"]', "src")).toBe(fixture(file));
    expect(await page.$('[data-testid="ocr-progress"]')).toBeNull();
    expect(opened.errors).toEqual([]);
    console.log(`OCR of ${file} in Chromium: ${Math.round(ms)} ms from page start, worker start and model load included`);
    await opened.close();
  });

  it("copies the edited text; the last language cannot be unticked; another one starts a new run and is saved", async () => {
    const opened = await open(fixture("ocr-eng.png"), ["eng"]);
    const { page } = opened;
    await recognised(page);

    await page.fill(TEXT, "edited by hand");
    await page.click(COPY);
    await page.waitForFunction((sel) => document.querySelector(sel)!.textContent === "Copied ✓", COPY);
    expect(await calls(page, "plugin:clipboard|write_text")).toEqual([{ text: "edited by hand" }]);
    await page.waitForFunction((sel) => document.querySelector(sel)!.textContent === "Copy text", COPY, { timeout: 3000 });

    await page.fill(TEXT, "");
    expect(await page.isDisabled(COPY)).toBe(true);

    await page.click(PICKER);
    await page.click('label[data-code="eng"]');
    await page.waitForTimeout(200);
    expect(await page.isChecked('label[data-code="eng"] input')).toBe(true);
    expect(await page.textContent(PICKER)).toBe("English▾");
    expect(await page.$('[data-testid="ocr-progress"]')).toBeNull();
    expect(await calls(page, "plugin:store|save")).toEqual([]);

    await page.click('label[data-code="deu"]');
    expect(await page.textContent(PICKER)).toBe("English, German▾");
    await page.waitForSelector('[data-testid="ocr-progress"]');
    expect(await page.isDisabled('label[data-code="spa"] input')).toBe(true);
    await page.waitForSelector('[data-testid="ocr-progress"]', { state: "detached", timeout: 60_000 });
    expect(await savedLanguages(page)).toEqual(["eng", "deu"]);
    expect(await calls(page, "plugin:store|save")).toHaveLength(1);
    expect(await page.inputValue(TEXT)).toContain("brown fox");

    // A press outside the picker closes its list.
    await page.mouse.click(20, 300);
    expect(await page.$('label[data-code="deu"]')).toBeNull();
    expect(opened.errors).toEqual([]);
    await opened.close();
  });

  it("shows a picture without text as nothing found, and a missing capture as an error", async () => {
    const blank = await open(fixture("ocr-blank.png"), undefined);
    await recognised(blank.page);
    expect(await blank.page.inputValue(TEXT)).toBe("");
    expect(await blank.page.getAttribute(TEXT, "placeholder")).toBe("(no text found)");
    // No stored list: the setting's default.
    expect(await blank.page.textContent(PICKER)).toBe("English, Czech▾");
    await blank.close();

    const none = await open({ error: "no OCR capture pending" }, ["eng"]);
    await none.page.waitForSelector('[role="alert"]');
    expect(await none.page.textContent('[role="alert"]')).toBe("no OCR capture pending");
    expect(await none.page.$('[data-testid="ocr-confidence"]:not(:empty)')).toBeNull();
    await none.close();
  });

  it("kept for re-use: an OCR capture starts the worker, a crop handed over is recognised, a capture without one ends it, and standby empties the page", async () => {
    const requested: string[] = [];
    const opened = await pages.open("ocr.html?standby=1", {
      viewport: { width: 460, height: 520 },
      bridge: {
        label: "ocr",
        stores: { "settings.json": { ocrLanguages: ["eng"] } },
        commands: { get_ocr_image: { page: "__ocrImage" } },
      },
      prepare: async (page, context) => {
        context.on("request", (r) => requested.push(r.url()));
        await page.route(/^(?!http:\/\/127\.0\.0\.1)/, (route) =>
          route.request().url().startsWith("data:") ? route.continue() : route.abort(),
        );
        await page.addInitScript(() => {
          (window as any).__standbyReports = 0;
          // The text box at each report, and whether it overflowed (the rehearsal) before the first.
          (window as any).__standbyTexts = [];
          (window as any).__rehearsed = false;
          (window as any).__morvaneStandbyDrawn = () => {
            (window as any).__standbyReports++;
            (window as any).__standbyTexts.push({
              text: (document.querySelector("textarea") as HTMLTextAreaElement | null)?.value,
              crop: document.querySelector("img.ocr-source") !== null,
              progress: document.querySelector(".ocr-progress") !== null,
            });
          };
          const watch = () => {
            const box = document.querySelector("textarea");
            if (box !== null && box.scrollHeight > box.clientHeight) (window as any).__rehearsed = true;
            if ((window as any).__standbyReports === 0) requestAnimationFrame(watch);
          };
          requestAnimationFrame(watch);
          (window as any).__ocrImage = () => ({ error: "no OCR capture pending" });
          // The engine's workers still running.
          (window as any).__liveWorkers = 0;
          const Original = window.Worker;
          window.Worker = class extends Original {
            constructor(url: string | URL, options?: WorkerOptions) {
              super(url, options);
              (window as any).__liveWorkers++;
            }
            ended = false;
            terminate() {
              if (!this.ended) (window as any).__liveWorkers--;
              this.ended = true;
              super.terminate();
            }
          };
        });
      },
    });
    const { page } = opened;
    const emit = (name: string, payload: unknown = null) =>
      page.evaluate(([n, p]) => (window as any).__fakeBridge.emit(n, p), [name, payload] as const);
    const live = () => page.evaluate(() => (window as any).__liveWorkers as number);
    const loads = () => requested.filter((u) => u.endsWith("/tessdata/eng.traineddata")).length;
    // Made ahead with nothing pending: quiet and listening, no worker yet.
    await page.waitForFunction(() => (window as any).__standbyReports === 1);
    // A recognition's looks were drawn first (the text box overflowing), and the page is empty by the time
    // the window may go.
    expect(await page.evaluate(() => (window as any).__rehearsed)).toBe(true);
    expect(await page.evaluate(() => (window as any).__standbyTexts)).toEqual([{ text: "", crop: false, progress: false }]);
    expect(await page.$(".ocr-error")).toBeNull();
    expect(await live()).toBe(0);

    for (const [round, word] of [[1, "fox"], [2, "lazy"]] as const) {
      // The capture's overlays come up: the worker loads its languages before any crop.
      await emit("ocr-capture", true);
      await expect.poll(loads, { timeout: 30_000 }).toBe(round);
      expect(await live()).toBe(1);
      await page.evaluate((img) => ((window as any).__ocrImage = () => ({ reply: img })), fixture("ocr-eng.png"));
      await emit("ocr-image");
      await page.waitForFunction((w) => (document.querySelector("textarea") as HTMLTextAreaElement).value.includes(w), word, { timeout: 60_000 });
      // That one worker did the run and is gone; nothing is made for a capture not yet started.
      expect(loads()).toBe(round);
      await expect.poll(live).toBe(0);
      const reports = await page.evaluate(() => (window as any).__standbyReports as number);
      await emit("window-standby");
      await page.waitForFunction((r) => (window as any).__standbyReports === r + 1, reports);
      expect(await page.inputValue(TEXT)).toBe("");
      expect(await page.$('img[alt="OCR source"]')).toBeNull();
    }

    // A capture that ends without a crop ends its worker.
    await emit("ocr-capture", true);
    await expect.poll(live).toBe(1);
    await emit("ocr-capture", false);
    await expect.poll(live).toBe(0);
    expect(opened.errors).toEqual([]);
    await opened.close();
  });
});
