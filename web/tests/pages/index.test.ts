// The main window in Chromium over the fake bridge serving a fixture history.
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { HISTORY, serveHistory } from "./fixtures/history";
import { usePages, type OpenedPage } from "./harness";

const DONE = { "morvane.onboardingDone": "true" };
const calls = (page: Page, name: string) => page.evaluate((n) => (window as any).__fakeBridge.callsOf(n).map((c: any) => c.args), name);
const tileIds = (page: Page) => page.$$eval("[data-tile]", (tiles) => tiles.map((t) => Number((t as HTMLElement).dataset.tile)));

describe("main window page", () => {
  const pages = usePages();

  async function open(options: { storage?: Record<string, string>; commands?: Record<string, unknown> } = {}): Promise<OpenedPage> {
    const opened = await pages.open("index.html", {
      storage: options.storage ?? DONE,
      bridge: { commands: options.commands },
      viewport: { width: 800, height: 900 },
      timezoneId: "Europe/Berlin",
      locale: "en-GB",
      prepare: (page) => serveHistory(page),
    });
    await opened.page.waitForSelector("[data-tile]");
    return opened;
  }

  it("groups the fixture by day, and chips and search filter the grid", async () => {
    const opened = await open();
    const { page } = opened;
    expect(await tileIds(page)).toEqual([7, 6, 5, 4, 3, 2, 1]);
    const groups = await page.$$eval('[role="group"]', (gs) => gs.map((g) => [g.getAttribute("aria-label"), g.querySelectorAll("[data-tile]").length]));
    expect(groups).toEqual([
      ["14/03/2026", 2],
      ["13/03/2026", 2],
      ["12/03/2026", 1],
      ["10/03/2026", 1],
      ["01/02/2026", 1],
    ]);
    expect(await page.textContent('[data-testid="storage"]')).toBe("7 captures · 10.5 MB");
    // Thumbnails arrive; the video without one keeps the placeholder.
    await page.waitForFunction(() => document.querySelectorAll("[data-tile] img").length === 6);
    expect(await page.$('[data-tile="5"] img')).toBeNull();
    expect((await calls(page, "read_image_data_url")).map((a: any) => a.path)).not.toContain(HISTORY[2].path);

    await page.click("text=GIF");
    await page.waitForFunction(() => document.querySelectorAll("[data-tile]").length === 1);
    expect(await tileIds(page)).toEqual([6]);
    expect(await page.getAttribute('.ss-chip[aria-pressed="true"]', "aria-pressed")).toBe("true");
    expect((await calls(page, "history_list")).at(-1)).toEqual({ captureType: "gif", from: null, to: null });

    await page.click("text=All");
    await page.waitForFunction(() => document.querySelectorAll("[data-tile]").length === 7);
    await page.fill('input[aria-label="Search captures by filename"]', "  RECORDING ");
    expect(await tileIds(page)).toEqual([6, 5]);
    await page.fill('input[aria-label="Search captures by filename"]', "nothing here");
    expect(await page.textContent('[data-testid="history-empty"]')).toBe("No captures match “nothing here”.");
    const lists = (await calls(page, "history_list")).length;
    await page.fill('input[aria-label="Search captures by filename"]', "");
    expect((await calls(page, "history_list")).length).toBe(lists); // the search never asks the native side
    expect(opened.errors).toEqual([]);
    await opened.close();
  });

  it("sends the chosen days as UTC bounds of local midnight and the day's last millisecond", async () => {
    const opened = await open();
    const { page } = opened;
    await page.fill('input[aria-label="From date"]', "2026-03-13");
    await page.waitForFunction(() => document.querySelectorAll("[data-tile]").length === 4);
    expect((await calls(page, "history_list")).at(-1)).toEqual({ captureType: null, from: "2026-03-12T23:00:00.000Z", to: null });
    await page.fill('input[aria-label="To date"]', "2026-03-13");
    await page.waitForFunction(() => document.querySelectorAll("[data-tile]").length === 2);
    expect(await tileIds(page)).toEqual([5, 4]);
    expect((await calls(page, "history_list")).at(-1)).toEqual({
      captureType: null,
      from: "2026-03-12T23:00:00.000Z",
      to: "2026-03-13T22:59:59.999Z",
    });
    await page.fill('input[aria-label="From date"]', "");
    await page.waitForFunction(() => document.querySelectorAll("[data-tile]").length === 5);
    expect((await calls(page, "history_list")).at(-1)).toEqual({ captureType: null, from: null, to: "2026-03-13T22:59:59.999Z" });
    await opened.close();
  });

  it("deletes through the context menu: one capture by id, a selection by its ids", async () => {
    const opened = await open();
    const { page } = opened;
    const menuItems = () => page.$$eval('[role="menuitem"]', (items) => items.map((i) => i.textContent));

    await page.click('[data-tile="6"]', { button: "right" });
    expect(await menuItems()).toEqual(["Open", "Show in folder", "Delete"]);
    await page.keyboard.press("Escape");
    expect(await menuItems()).toEqual([]);
    expect(await page.getAttribute('[data-tile="6"]', "data-selected")).toBe("true"); // Escape closed the menu only

    await page.click('[data-tile="4"]', { button: "right" });
    expect(await menuItems()).toEqual(["Open", "Copy", "Annotate", "Background…", "Pin", "Show in folder", "Delete"]);
    await page.click('[role="menuitem"]:text-is("Delete")');
    expect(await menuItems()).toEqual([]);
    await page.waitForFunction(() => (window as any).__fakeBridge.callsOf("history_delete").length === 1);
    expect(await calls(page, "history_delete")).toEqual([{ id: 4 }]);
    await page.waitForFunction(() => document.querySelector('[data-tile="4"]') === null);

    await page.click('[data-tile="7"]');
    await page.click('[data-tile="3"]', { modifiers: ["Shift"] });
    expect(await page.textContent("footer")).toContain("4 selected");
    await page.click('[data-tile="5"]', { button: "right" });
    expect(await menuItems()).toEqual(["Delete 4 selected"]);
    await page.click('[role="menuitem"]');
    await page.waitForFunction(() => (window as any).__fakeBridge.callsOf("history_delete_many").length === 1);
    expect(await calls(page, "history_delete_many")).toEqual([{ ids: [7, 6, 5, 3] }]);
    expect(await page.textContent("footer")).not.toContain("selected");
    expect(opened.errors).toEqual([]);
    await opened.close();
  });

  it("turns a failed command into an error toast and shows one toast for repeated recording errors", async () => {
    const opened = await open({ commands: { open_capture: { error: "no default application for this file" } } });
    const { page } = opened;
    await page.dblclick('[data-tile="7"]');
    await page.waitForSelector(".toast");
    expect(await page.$$eval(".toast", (ts) => ts.map((t) => [t.textContent, (t as HTMLElement).dataset.kind]))).toEqual([
      ["Couldn't open the capture.", "error"],
    ]);
    await page.click(".toast"); // a click removes it at once
    await page.waitForFunction(() => document.querySelectorAll(".toast").length === 0);

    await page.evaluate(() => {
      const bridge = (window as any).__fakeBridge;
      bridge.emit("capture-failed", { message: "Video recording failed: encoder exited" });
      bridge.emit("capture-failed", { message: "Video recording failed: again" });
      bridge.emit("recording-warning", null);
      bridge.emit("recording-warning", null);
    });
    await page.waitForFunction(() => document.querySelectorAll(".toast").length === 3);
    expect(await page.$$eval(".toast", (ts) => ts.map((t) => t.textContent))).toEqual([
      "Video recording failed: encoder exited",
      "Recording finished with a warning",
      "Recording finished with a warning",
    ]);
    opened.errors.length = 0;
    await opened.close();
  });

  it("welcomes a first start once, and offers an update that installs and restarts", async () => {
    const opened = await open({
      storage: {},
      commands: {
        "plugin:updater|check": { reply: { version: "0.15.0", currentVersion: "0.14.1", notes: "Faster saves.\nFewer bugs.", date: null } },
        "plugin:updater|download_and_install": { error: "signature check failed" },
      },
    });
    const { page } = opened;
    await page.waitForSelector('[role="dialog"]');
    expect(await page.textContent('[role="dialog"] h1')).toBe("Welcome to Morvane");
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe("Get started");
    await page.keyboard.press("Escape");
    expect(await page.$('[role="dialog"]')).not.toBeNull(); // neither Escape nor the backdrop closes it
    await page.click("text=Get started");
    await page.waitForFunction(() => document.querySelector('[role="dialog"]') === null);
    expect(await page.evaluate(() => localStorage.getItem("morvane.onboardingDone"))).toBe("true");

    const banner = '[role="region"][aria-label="Update available"]';
    expect(await page.textContent(banner)).toContain("Morvane 0.15.0 is available");
    expect(await page.textContent('[data-testid="update-status"]')).toBe("Installs in the background, then restarts.");
    await page.click("text=What's new");
    expect(await page.textContent(banner)).toContain("Faster saves.\nFewer bugs.");
    await page.click("text=Install & restart");
    await page.waitForFunction(() => document.querySelector('[data-testid="update-status"]')?.textContent?.startsWith("Update failed"));
    expect(await page.textContent('[data-testid="update-status"]')).toBe("Update failed: signature check failed");
    expect(await calls(page, "plugin:updater|download_and_install")).toEqual([{ version: "0.15.0" }]);
    expect(await calls(page, "plugin:process|restart")).toEqual([]);

    await page.evaluate(() => (window as any).__fakeBridge.setReply("plugin:updater|download_and_install", { reply: null }));
    await page.click("text=Install & restart");
    await page.waitForFunction(() => (window as any).__fakeBridge.callsOf("plugin:process|restart").length === 1);
    await page.click('[aria-label="Dismiss update banner"]');
    expect(await page.$(banner)).toBeNull();

    await opened.goto("index.html"); // the flag lasts; the failed check of the default bridge shows no banner
    await page.waitForSelector("[data-tile]");
    expect(await page.$('[role="dialog"]')).toBeNull();
    await opened.close();
  });
});
