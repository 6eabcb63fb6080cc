// The settings window in Chromium over the fake bridge: every tab, the pause before saving, the failure
// list of the last save, the key recorder, and the update states of the About tab.
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { usePages, type OpenedPage } from "./harness";

const calls = (page: Page, name: string) => page.evaluate((n) => (window as any).__fakeBridge.callsOf(n).map((c: any) => c.args), name);
const saves = async (page: Page) => (await calls(page, "plugin:store|save")).filter((a: any) => a.path === "settings.json").length;
const file = (page: Page) => page.evaluate(() => (window as any).__fakeBridge.files["settings.json"] ?? {});
const setReply = (page: Page, name: string, spec: unknown) =>
  page.evaluate(([n, s]) => (window as any).__fakeBridge.setReply(n, s), [name, spec] as const);

/** The colour the page marks a conflict with. */
const dangerColor = (page: Page) =>
  page.evaluate(() => {
    const probe = document.createElement("span");
    probe.style.color = "var(--danger)";
    document.body.append(probe);
    const c = getComputedStyle(probe).color;
    probe.remove();
    return c;
  });

/** Waits until the file on disk matches, printing what it holds when it never does. */
async function fileMatches(page: Page, want: Record<string, unknown>) {
  try {
    await page.waitForFunction(
      (w) => {
        const f = (window as any).__fakeBridge.files["settings.json"] ?? {};
        return Object.entries(w).every(([k, v]) => JSON.stringify(f[k]) === JSON.stringify(v));
      },
      want,
      { timeout: 5000 },
    );
  } catch {
    throw new Error(`settings.json never held ${JSON.stringify(want)}; it holds ${JSON.stringify(await file(page))}`);
  }
}

/** Moves a range input through the values as a drag does: one input event per value. */
async function slide(page: Page, label: string, values: number[]) {
  await page.evaluate(
    ([l, vs]) => {
      const input = document.querySelector(`input[aria-label="${l}"]`) as HTMLInputElement;
      const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
      for (const v of vs) {
        setValue.call(input, String(v));
        input.dispatchEvent(new Event("input", { bubbles: true }));
      }
    },
    [label, values] as const,
  );
}

const BASE_COMMANDS = {
  apply_shortcuts: { reply: [] },
  list_audio_devices: { reply: [] },
  "plugin:autostart|is_enabled": { reply: false },
  "plugin:global-shortcut|pause": { reply: null },
  "plugin:global-shortcut|resume": { reply: [] },
  "plugin:global-shortcut|failures": { reply: [] },
};

describe("settings page", () => {
  const pages = usePages();

  async function open(stored: Record<string, unknown> = {}, commands: Record<string, unknown> = {}): Promise<OpenedPage> {
    const opened = await pages.open("settings.html", {
      viewport: { width: 760, height: 600 },
      bridge: { label: "settings", stores: { "settings.json": stored }, commands: { ...BASE_COMMANDS, ...commands } },
    });
    await opened.page.waitForSelector('[role="tab"]');
    return opened;
  }
  const tab = (page: Page, label: string) => page.click(`[role="tab"]:text-is("${label}")`);

  it("shows Loading… while the settings cannot be read", async () => {
    // No tab ever appears: open the page without waiting for one.
    const { page, errors, close } = await pages.open("settings.html", {
      bridge: { label: "settings", commands: { ...BASE_COMMANDS, "plugin:store|get": { error: "store unreadable" } } },
    });
    await page.waitForSelector("text=Loading…");
    expect(await page.$('[role="tab"]')).toBeNull();
    await expect.poll(() => errors.join("\n")).toContain("store unreadable");
    await close();
  });

  it("lists the seven tabs and saves a slider drag once, with Saved ✓ for a while", async () => {
    const opened = await open();
    const { page } = opened;
    expect(await page.$$eval('[role="tab"]', (ts) => ts.map((t) => t.textContent))).toEqual([
      "General",
      "Shortcuts",
      "Appearance",
      "OCR",
      "Recording",
      "Advanced",
      "About",
    ]);
    expect(await page.textContent('[data-testid="save-location"]')).toBe("Pictures/Morvane (default)");
    expect(await page.$("text=/JPEG quality/")).toBeNull();
    await page.click('button[aria-pressed="false"]:text-is("JPEG")');
    await page.waitForSelector("text=JPEG quality · 90%");
    await fileMatches(page, { defaultFormat: "jpeg" });
    await page.waitForSelector('[role="status"]:text-is("Saved ✓")');
    await page.waitForSelector('[role="status"]', { state: "detached", timeout: 3000 });

    const before = await saves(page);
    await slide(page, "JPEG quality", [50, 60, 70, 80, 90, 100]);
    await page.waitForSelector("text=JPEG quality · 100%");
    await fileMatches(page, { jpegQuality: 1 });
    // Well past the pause: still that one save.
    await page.waitForTimeout(600);
    expect(await saves(page)).toBe(before + 1);

    await slide(page, "Quick Access duration", [12500]);
    await page.waitForSelector("text=Quick Access duration · 12.5s");
    await page.click('button[title="Top left"]');
    await page.click('button[aria-label="Auto-copy to clipboard"]');
    await fileMatches(page, { qaoDuration: 12500, qaoPosition: "top-left", autoCopy: false });

    await page.click("button:text-is(\"PNG\")");
    await page.waitForSelector("text=/JPEG quality/", { state: "detached" });
    await opened.close();
  });

  it("stores a chosen save folder and resets it", async () => {
    const opened = await open({}, { "plugin:dialog|open": { reply: "/home/me/Shots" } });
    const { page } = opened;
    await page.click("text=Change…");
    await page.waitForSelector('[data-testid="save-location"]:text-is("/home/me/Shots")');
    expect((await calls(page, "plugin:dialog|open"))[0]).toMatchObject({ directory: true });
    await fileMatches(page, { saveLocation: "/home/me/Shots" });
    await page.click("text=Reset");
    await fileMatches(page, { saveLocation: "" });
    expect(await page.textContent('[data-testid="save-location"]')).toBe("Pictures/Morvane (default)");
    await opened.close();
  });

  it("records shortcuts, marks duplicates and failed ones, and resets them", async () => {
    const opened = await open();
    const { page } = opened;
    await tab(page, "Shortcuts");
    const button = (label: string) => `button[aria-label="${label}"]`;

    // PrintScreen with modifiers counts on its release; a bare letter is ignored and recording goes on.
    await page.click(button("Scrolling Capture"));
    await page.waitForSelector(`${button("Scrolling Capture")}:text-is("Press keys…")`);
    await page.waitForFunction(() => (window as any).__fakeBridge.callsOf("plugin:global-shortcut|pause").length === 1);
    await page.keyboard.press("KeyS");
    expect(await page.textContent(button("Scrolling Capture"))).toBe("Press keys…");
    await page.keyboard.down("Control");
    await page.keyboard.down("Alt");
    await page.keyboard.down("PrintScreen");
    expect(await page.textContent(button("Scrolling Capture"))).toBe("Press keys…");
    await page.keyboard.up("PrintScreen");
    await page.keyboard.up("Alt");
    await page.keyboard.up("Control");
    await page.waitForSelector(`${button("Scrolling Capture")}:text-is("Ctrl+Alt+PrintScreen")`);
    await page.waitForFunction(() => (window as any).__fakeBridge.callsOf("plugin:global-shortcut|resume").length === 1);

    // That is Repeat Last Area's key: both turn red at once, with the text.
    const color = (label: string) => page.$eval(button(label), (b) => getComputedStyle(b).color);
    const danger = await dangerColor(page);
    expect(await color("Scrolling Capture")).toBe(danger);
    expect(await color("Repeat Last Area")).toBe(danger);
    expect(await color("Capture Area")).not.toBe(danger);
    await page.waitForSelector("text=Some shortcuts conflict (duplicate or already used by another app) and were not registered.");

    // Escape leaves the value; F9 alone is accepted.
    await page.click(button("Capture Window"));
    await page.keyboard.press("Escape");
    await page.waitForSelector(`${button("Capture Window")}:text-is("Shift+PrintScreen")`);
    await setReply(page, "apply_shortcuts", { reply: ["F9"] });
    await page.click(button("Scrolling Capture"));
    await page.keyboard.press("F9");
    await page.waitForSelector(`${button("Scrolling Capture")}:text-is("F9")`);
    await fileMatches(page, { shortcuts: { area: "PrintScreen", repeatArea: "Ctrl+Alt+PrintScreen", fullscreen: "Ctrl+PrintScreen", window: "Shift+PrintScreen", ocr: "Alt+PrintScreen", scroll: "F9" } });
    // The save's reply says F9 did not register: red, with the text.
    await page.waitForFunction((d) => getComputedStyle(document.querySelector('button[aria-label="Scrolling Capture"]')!).color === d, danger);
    expect(await color("Repeat Last Area")).not.toBe(danger);
    await page.waitForSelector("text=/Some shortcuts conflict/");

    await setReply(page, "apply_shortcuts", { reply: [] });
    await page.click("text=Reset to defaults");
    await page.waitForSelector(`${button("Scrolling Capture")}:text-is("Ctrl+Shift+PrintScreen")`);
    await fileMatches(page, { shortcuts: { area: "PrintScreen", repeatArea: "Ctrl+Alt+PrintScreen", fullscreen: "Ctrl+PrintScreen", window: "Shift+PrintScreen", ocr: "Alt+PrintScreen", scroll: "Ctrl+Shift+PrintScreen" } });
    await page.waitForSelector("text=/Some shortcuts conflict/", { state: "detached" });
    await opened.close();
  });

  it("marks a shortcut that failed at start and clears the mark once it is rebound", async () => {
    const opened = await open({}, { "plugin:global-shortcut|failures": { reply: ["Shift+PrintScreen"] } });
    const { page } = opened;
    await tab(page, "Shortcuts");
    const button = (label: string) => `button[aria-label="${label}"]`;
    const color = (label: string) => page.$eval(button(label), (b) => getComputedStyle(b).color);
    const danger = await dangerColor(page);
    await page.waitForSelector("text=/Some shortcuts conflict/");
    expect(await color("Capture Window")).toBe(danger);
    expect(await color("Capture Area")).not.toBe(danger);

    await page.click(button("Capture Window"));
    await page.keyboard.press("F9");
    await page.waitForSelector(`${button("Capture Window")}:text-is("F9")`);
    await fileMatches(page, { shortcuts: { area: "PrintScreen", repeatArea: "Ctrl+Alt+PrintScreen", fullscreen: "Ctrl+PrintScreen", window: "F9", ocr: "Alt+PrintScreen", scroll: "Ctrl+Shift+PrintScreen" } });
    await page.waitForSelector("text=/Some shortcuts conflict/", { state: "detached" });
    expect(await color("Capture Window")).not.toBe(danger);
    await opened.close();
  });

  it("does not count two disabled shortcuts as a conflict", async () => {
    const opened = await open({ shortcuts: { ocr: "", scroll: "" } });
    const { page } = opened;
    await tab(page, "Shortcuts");
    expect(await page.textContent('button[aria-label="OCR Text"]')).toBe("Unset");
    expect(await page.textContent('button[aria-label="Scrolling Capture"]')).toBe("Unset");
    expect(await page.$("text=/Some shortcuts conflict/")).toBeNull();
    await opened.close();
  });

  it("applies a theme card to this window once the save announces it", async () => {
    const opened = await open();
    const { page } = opened;
    await page.evaluate(() => {
      const bridge = (window as any).__fakeBridge;
      bridge.setReply("apply_shortcuts", {
        handler: () => {
          setTimeout(() => bridge.emit("settings-changed", null), 0);
          return [];
        },
      });
    });
    await tab(page, "Appearance");
    expect(await page.$$eval("[data-theme-card]", (cs) => cs.map((c) => c.textContent))).toEqual([
      "System",
      "Light",
      "Dark",
      "Graphite",
      "Carbon",
      "Amethyst",
      "Glass light",
      "Glass dark",
    ]);
    expect(await page.getAttribute('[data-theme-card="system"]', "aria-pressed")).toBe("true");
    await page.click('[data-theme-card="carbon"]');
    await page.waitForFunction(() => document.documentElement.getAttribute("data-theme") === "carbon");
    await fileMatches(page, { theme: "carbon" });
    expect(await page.getAttribute('[data-theme-card="carbon"]', "aria-pressed")).toBe("true");
    await opened.close();
  });

  it("keeps one OCR language chosen and never reverts one chosen in the OCR window", async () => {
    const opened = await open({ ocrLanguages: ["ces"] });
    const { page } = opened;
    await tab(page, "OCR");
    expect(await page.$$eval('[role="checkbox"]', (bs) => bs.length)).toBe(14);
    await page.click('[data-lang="ces"]');
    await page.waitForSelector('[data-lang="eng"][aria-checked="true"]');
    await fileMatches(page, { ocrLanguages: ["eng"] });
    await page.click('[data-lang="deu"]');
    await fileMatches(page, { ocrLanguages: ["eng", "deu"] });

    // Another window changes a key this page never touched; this page's next save keeps it.
    await page.evaluate(() => {
      const bridge = (window as any).__fakeBridge;
      bridge.open["settings.json"].qaoDuration = 9000;
    });
    await tab(page, "Appearance");
    await page.click('[data-theme-card="dark"]');
    await fileMatches(page, { theme: "dark", qaoDuration: 9000, ocrLanguages: ["eng", "deu"] });
    await opened.close();
  });

  it("offers the microphones and an ffmpeg program", async () => {
    const opened = await open(
      { micDevice: "alsa_input.usb" },
      {
        list_audio_devices: { reply: [{ id: "alsa_input.pci", name: "Built-in" }, { id: "alsa_input.usb", name: "USB mic" }] },
        "plugin:dialog|open": { reply: "/opt/ffmpeg-7/bin/ffmpeg" },
      },
    );
    const { page } = opened;
    await tab(page, "Recording");
    expect(await page.$$eval('select[aria-label="Microphone"] option', (os) => os.map((o) => [(o as HTMLOptionElement).value, o.textContent]))).toEqual([
      ["", "System default"],
      ["alsa_input.pci", "Built-in"],
      ["alsa_input.usb", "USB mic"],
    ]);
    expect(await page.inputValue('select[aria-label="Microphone"]')).toBe("alsa_input.usb");
    await page.selectOption('select[aria-label="Microphone"]', "");
    await fileMatches(page, { micDevice: "" });

    expect(await page.textContent('[data-testid="ffmpeg-path"]')).toBe("ffmpeg (PATH)");
    await page.click("text=Browse…");
    await page.waitForSelector('[data-testid="ffmpeg-path"]:text-is("/opt/ffmpeg-7/bin/ffmpeg")');
    expect((await calls(page, "plugin:dialog|open"))[0].filters).toEqual([{ name: "ffmpeg", extensions: [], patterns: ["ffmpeg*"] }]);
    await fileMatches(page, { ffmpegPath: "/opt/ffmpeg-7/bin/ffmpeg" });
    await page.click("text=Reset");
    await fileMatches(page, { ffmpegPath: "" });
    await opened.close();
  });

  it("offers only System default when the device list fails", async () => {
    const opened = await open({}, { list_audio_devices: { error: "no audio server" } });
    const { page } = opened;
    await tab(page, "Recording");
    expect(await page.$$eval('select[aria-label="Microphone"] option', (os) => os.map((o) => o.textContent))).toEqual(["System default"]);
    await opened.close();
  });

  it("switches launch at login and keeps history forever", async () => {
    const opened = await open(
      { retentionDays: 90, retentionMax: 1000 },
      { "plugin:autostart|enable": { reply: null }, "plugin:autostart|disable": { error: "read-only autostart folder" } },
    );
    const { page } = opened;
    await tab(page, "Advanced");
    const login = 'button[aria-label="Launch at login"]';
    expect(await page.getAttribute(login, "aria-checked")).toBe("false");
    await setReply(page, "plugin:autostart|is_enabled", { reply: true });
    await page.click(login);
    await page.waitForSelector(`${login}[aria-checked="true"]`);
    // A failed disable keeps the switch as it was.
    await page.click(login);
    await page.waitForFunction(() => (window as any).__fakeBridge.callsOf("plugin:autostart|disable").length === 1);
    expect(await page.getAttribute(login, "aria-checked")).toBe("true");
    expect(opened.errors.join("\n")).toContain("read-only autostart folder");
    expect(await file(page)).not.toHaveProperty("launchAtLogin");

    await page.waitForSelector("text=Retention · keep 90 days");
    await page.click('button[aria-label="Keep history forever"]');
    await fileMatches(page, { retentionDays: 0, retentionMax: 0 });
    await page.waitForSelector("text=Retention · unlimited");
    await page.waitForSelector("text=Max items · unlimited");
    expect(await page.$eval('input[aria-label="Retention days"]', (i) => [(i as HTMLInputElement).disabled, (i as HTMLInputElement).value])).toEqual([true, "365"]);
    expect(await page.$eval('input[aria-label="Max items"]', (i) => [(i as HTMLInputElement).disabled, (i as HTMLInputElement).value])).toEqual([true, "2000"]);
    // The limits survive a visit to another tab.
    await tab(page, "General");
    await tab(page, "Advanced");
    await page.click('button[aria-label="Keep history forever"]');
    await fileMatches(page, { retentionDays: 90, retentionMax: 1000 });
    await slide(page, "Max items", [1500]);
    await fileMatches(page, { retentionMax: 1500 });
    await opened.close();
  });

  it("turning forever off after loading 0/0 restores 30 days and 500 items", async () => {
    const opened = await open({ retentionDays: 0, retentionMax: 0 });
    const { page } = opened;
    await tab(page, "Advanced");
    expect(await page.getAttribute('button[aria-label="Keep history forever"]', "aria-checked")).toBe("true");
    await page.click('button[aria-label="Keep history forever"]');
    await fileMatches(page, { retentionDays: 30, retentionMax: 500 });
    await opened.close();
  });

  it("checks for updates: current, an offer with plain-text notes, a failed install, and a restart", async () => {
    const opened = await open({}, { "plugin:updater|check": { reply: null } });
    const { page } = opened;
    await tab(page, "About");
    await page.waitForSelector('[data-testid="app-version"]:text-is("Version 0.14.1")');
    const status = '[data-testid="update-status"]';
    expect(await page.textContent(status)).toBe("");
    await page.click("text=Check for updates");
    await page.waitForSelector(`${status}:text-is("You're up to date")`);

    const notes = "Fixes:\n<img src=x onerror=alert(1)> <b>bold</b>";
    await setReply(page, "plugin:updater|check", { reply: { version: "0.15.0", currentVersion: "0.14.1", notes, date: "2026-12-01T00:00:00Z" } });
    await page.click("text=Check for updates");
    await page.waitForSelector(`${status}:text-is("Version 0.15.0 available")`);
    await page.waitForSelector("text=WHAT'S NEW");
    expect(await page.textContent('[data-testid="release-notes"]')).toBe(notes);
    expect(await page.$('[data-testid="release-notes"] img, [data-testid="release-notes"] b')).toBeNull();

    await setReply(page, "plugin:updater|download_and_install", { error: "signature does not match the update key" });
    await page.click("text=Install & restart");
    await page.waitForSelector(`${status}:text-is("Check failed")`);
    expect(await page.textContent('[data-testid="update-error"]')).toBe("signature does not match the update key");
    expect((await calls(page, "plugin:updater|download_and_install"))[0]).toEqual({ version: "0.15.0" });

    await page.click("text=Check for updates");
    await page.waitForSelector("text=Install & restart");
    await setReply(page, "plugin:updater|download_and_install", { reply: null });
    await setReply(page, "plugin:process|restart", { hang: true });
    await page.click("text=Install & restart");
    await page.waitForFunction(() => (window as any).__fakeBridge.callsOf("plugin:process|restart").length === 1);
    expect(await page.textContent(status)).toBe("Downloading…");
    expect(await page.textContent('button:has-text("Working…")')).toBe("Working…");
    await opened.close();
  });

  it("leaves a packaged copy's update to its package manager", async () => {
    const offer = { version: "0.15.0", currentVersion: "0.14.1", notes: "", date: null, managedBy: "apt" };
    const opened = await open({}, { "plugin:updater|check": { reply: offer } });
    const { page } = opened;
    await tab(page, "About");
    await page.click("text=Check for updates");
    const status = '[data-testid="update-status"]';
    await page.waitForSelector(`${status}:text-is("Version 0.15.0 available: update Morvane with your package manager (apt)")`);
    expect(await page.$("text=Install & restart")).toBeNull();
    expect(await calls(page, "plugin:updater|download_and_install")).toEqual([]);
    await opened.close();
  });

  it("shows ? when the version cannot be read, and a failed check", async () => {
    const opened = await open({}, { "plugin:app|version": { error: "no version" }, "plugin:updater|check": { error: "updater not configured" } });
    const { page } = opened;
    await tab(page, "About");
    await page.waitForSelector('[data-testid="app-version"]:text-is("Version ?")');
    await page.click("text=Check for updates");
    await page.waitForSelector('[data-testid="update-status"]:text-is("Check failed")');
    expect(await page.textContent('[data-testid="update-error"]')).toBe("updater not configured");
    await opened.close();
  });

  it("saves a change made just before the window closes", async () => {
    const opened = await open();
    const { page } = opened;
    await page.click('button[aria-label="Auto-copy to clipboard"]');
    // The native side calls this before it destroys the window, well inside the pause.
    await page.evaluate(() => window.__morvaneBeforeClose!());
    expect((await file(page)).autoCopy).toBe(false);
    await opened.close();
  });

  it("keeps the change on screen when its save fails", async () => {
    const opened = await open({}, { "plugin:store|save": { error: "disk full" } });
    const { page } = opened;
    await page.click('button[aria-label="Auto-copy to clipboard"]');
    await page.waitForFunction(() => (window as any).__fakeBridge.callsOf("plugin:store|save").length === 1);
    await page.waitForTimeout(50);
    expect(await page.getAttribute('button[aria-label="Auto-copy to clipboard"]', "aria-checked")).toBe("false");
    expect(await page.$('[role="status"]')).toBeNull();
    expect(opened.errors.join("\n")).toContain("disk full");
    await opened.close();
  });
});
