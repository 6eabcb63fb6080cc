import { afterAll, describe, expect, it } from "vitest";
import { decodePng, hexToRgba, near, usePages, type OpenedPage } from "./harness";

// The stylesheet's colours as the design table gives them.
const THEMES: Array<{ id: string; os: "light" | "dark"; shown: string; scheme: string; bgApp: string; accent: string; knob: string; glass: boolean }> = [
  { id: "light", os: "dark", shown: "light", scheme: "light", bgApp: "#F5F5F7", accent: "#007AFF", knob: "#FFFFFF", glass: false },
  { id: "dark", os: "light", shown: "dark", scheme: "dark", bgApp: "#1C1C1E", accent: "#0A84FF", knob: "#FFFFFF", glass: false },
  { id: "graphite", os: "dark", shown: "graphite", scheme: "light", bgApp: "#FAFAFA", accent: "#171717", knob: "#FFFFFF", glass: false },
  { id: "carbon", os: "light", shown: "carbon", scheme: "dark", bgApp: "#000000", accent: "#F5F5F5", knob: "#111111", glass: false },
  { id: "amethyst", os: "light", shown: "amethyst", scheme: "dark", bgApp: "#17161D", accent: "#7C6AF2", knob: "#FFFFFF", glass: false },
  { id: "glass-light", os: "dark", shown: "glass-light", scheme: "light", bgApp: "#E4E9F2", accent: "#007AFF", knob: "#FFFFFF", glass: true },
  { id: "glass-dark", os: "light", shown: "glass-dark", scheme: "dark", bgApp: "#14161F", accent: "#0A84FF", knob: "#FFFFFF", glass: true },
  { id: "system", os: "dark", shown: "dark", scheme: "dark", bgApp: "#1C1C1E", accent: "#0A84FF", knob: "#FFFFFF", glass: false },
];

const rootTheme = () => ({
  theme: document.documentElement.getAttribute("data-theme"),
  scheme: document.documentElement.style.colorScheme,
});

describe("themes in Chromium", () => {
  const pages = usePages();

  it.each([
    { mirror: null, os: "dark", theme: "dark", scheme: "dark", bg: "rgb(28, 28, 30)" },
    { mirror: null, os: "light", theme: "light", scheme: "light", bg: "rgb(245, 245, 247)" },
    { mirror: "graphite", os: "dark", theme: "graphite", scheme: "light", bg: "rgb(250, 250, 250)" },
    { mirror: "sepia", os: "dark", theme: "dark", scheme: "dark", bg: "rgb(28, 28, 30)" },
    { mirror: "sepia", os: "light", theme: "light", scheme: "light", bg: "rgb(245, 245, 247)" },
  ] as const)("the bootstrap alone sets mirror $mirror on a $os system to $theme before the body exists", async (c) => {
    const opened = await pages.open("settings.html", {
      colorScheme: c.os,
      storage: c.mirror === null ? {} : { "morvane.theme": c.mirror },
      prepare: async (page) => {
        // No module may run: the theme must come from the blocking bootstrap.
        await page.route("**/assets/*.js", (route) => route.abort());
        await page.addInitScript(() => {
          // The document element may not exist yet: watch the whole document.
          new MutationObserver(() => {
            (window as any).__themeSetBeforeBody ??= document.body === null;
          }).observe(document, { subtree: true, attributes: true, attributeFilter: ["data-theme"] });
        });
      },
    });
    const { page } = opened;
    expect(await page.evaluate(rootTheme)).toEqual({ theme: c.theme, scheme: c.scheme });
    expect(await page.evaluate(() => (window as any).__themeSetBeforeBody)).toBe(true);
    expect(await page.evaluate(() => getComputedStyle(document.body).backgroundColor)).toBe(c.bg);
    expect(await page.evaluate(() => (window as any).__fakeBridge.calls)).toEqual([]);
    await opened.close();
  });

  it.each(THEMES)("$id paints its colours (screenshot)", async (t) => {
    const opened = await pages.open("settings.html", {
      colorScheme: t.os,
      storage: { "morvane.theme": t.id },
      bridge: {
        stores: { "settings.json": { theme: t.id } },
        // Only the theme is answered: the page stays at "Loading…", a blank canvas for the fixture below.
        commands: { "plugin:store|get": { page: "__themeOnlyGet" }, "plugin:autostart|is_enabled": { reply: false } },
      },
      prepare: async (page) => {
        await page.addInitScript((theme) => {
          (window as any).__themeOnlyGet = (args: { key: string }) =>
            args.key === "theme" ? { reply: { exists: true, value: theme } } : { hang: true };
        }, t.id);
      },
    });
    const { page } = opened;
    await page.waitForFunction(() => (window as any).__fakeBridge.callsOf("plugin:store|get").length > 0);
    expect(await page.evaluate(rootTheme)).toEqual({ theme: t.shown, scheme: t.scheme });

    await page.evaluate(() => {
      const fixture = document.createElement("div");
      fixture.innerHTML =
        '<button class="ss-btn ss-btn--primary" style="position:fixed;left:40px;top:40px;width:80px"></button>' +
        '<span class="ss-toggle" data-on="true" style="position:fixed;left:40px;top:100px"><span class="ss-toggle__knob"></span></span>' +
        '<span class="ss-toggle" style="position:fixed;left:40px;top:140px"><span class="ss-toggle__knob"></span></span>';
      document.body.append(fixture);
    });
    const shot = decodePng(await page.screenshot({ animations: "disabled" }));
    const bgApp = hexToRgba(t.bgApp);
    const corner = shot.pixel(4, shot.height - 4);
    const computed = await page.evaluate(() => ({
      bg: getComputedStyle(document.body).backgroundColor,
      image: getComputedStyle(document.body).backgroundImage,
    }));
    if (t.glass) {
      expect(computed.image.match(/radial-gradient/g)).toHaveLength(3);
      expect(near(corner, bgApp, 4), `corner ${JSON.stringify(corner)} is tinted by the gradients`).toBe(false);
      expect(near(shot.pixel(shot.width - 4, shot.height - 4), corner, 1)).toBe(false);
    } else {
      expect(computed.image).toBe("none");
      expect(corner, `background of ${t.id}`).toEqual(bgApp);
    }
    expect(near(shot.pixel(80, 56), hexToRgba(t.accent)), `primary button of ${t.id}`).toBe(true);
    expect(near(shot.pixel(44, 113), hexToRgba(t.accent)), `switched-on toggle of ${t.id}`).toBe(true);
    expect(near(shot.pixel(71, 113), hexToRgba(t.knob)), `knob of ${t.id}`).toBe(true);
    expect(near(shot.pixel(71, 153), hexToRgba(t.accent), 8), `switched-off toggle of ${t.id}`).toBe(false);
    expect(opened.errors).toEqual([]);
    await opened.close();
  });

  it("keeps overlay pages transparent in glass themes", async () => {
    const opened = await pages.open("capture.html", { storage: { "morvane.theme": "glass-dark" } });
    expect(
      await opened.page.evaluate(() => {
        const style = getComputedStyle(document.body);
        return [style.backgroundColor, style.backgroundImage];
      }),
    ).toEqual(["rgba(0, 0, 0, 0)", "none"]);
    await opened.close();
  });

  describe("useTheme", () => {
    let opened: OpenedPage;
    const setStoredTheme = (theme: string) =>
      opened.page.evaluate((t) => {
        const bridge = (window as any).__fakeBridge;
        bridge.open["settings.json"].theme = t;
        bridge.emit("settings-changed", null);
      }, theme);

    afterAll(() => opened?.close());

    it("reloads the theme on every settings-changed and follows the system scheme for system", async () => {
      opened = await pages.open("index.html", {
        colorScheme: "light",
        bridge: {
          stores: { "settings.json": { theme: "dark" } },
          commands: { history_list: { reply: [] }, history_storage: { reply: { bytes: 0, count: 0 } } },
        },
      });
      const { page } = opened;
      // No mirror: the bootstrap shows light; the file's theme then replaces it and is mirrored.
      await page.waitForFunction(() => document.documentElement.dataset.theme === "dark");
      expect(await page.evaluate(() => localStorage.getItem("morvane.theme"))).toBe("dark");

      await setStoredTheme("amethyst");
      await page.waitForFunction(() => document.documentElement.dataset.theme === "amethyst");
      expect(await page.evaluate(rootTheme)).toEqual({ theme: "amethyst", scheme: "dark" });
      expect(await page.evaluate(() => getComputedStyle(document.body).backgroundColor)).toBe("rgb(23, 22, 29)");
      expect(await page.evaluate(() => localStorage.getItem("morvane.theme"))).toBe("amethyst");

      await setStoredTheme("system");
      await page.waitForFunction(() => document.documentElement.dataset.theme === "light");
      await page.emulateMedia({ colorScheme: "dark" });
      await page.waitForFunction(() => document.documentElement.dataset.theme === "dark");
      const themeReads = await page.evaluate(
        () => (window as any).__fakeBridge.callsOf("plugin:store|get").filter((c: any) => c.args.key === "theme").length,
      );
      // One read on mount and one per event: no subscription is left over or doubled.
      expect(themeReads).toBe(3);
      expect(opened.errors).toEqual([]);
    });

    it("is absent from bootstrap-only pages: capture keeps the theme it loaded with", async () => {
      await opened.close();
      opened = await pages.open("capture.html", {
        storage: { "morvane.theme": "dark" },
        bridge: { stores: { "settings.json": { theme: "carbon" } } },
      });
      await opened.page.evaluate(() => (window as any).__fakeBridge.emit("settings-changed", null));
      await opened.page.evaluate(() => new Promise((ok) => setTimeout(ok, 100)));
      expect(await opened.page.evaluate(rootTheme)).toEqual({ theme: "dark", scheme: "dark" });
      const storeCalls = await opened.page.evaluate(() =>
        (window as any).__fakeBridge.calls.filter((c: any) => c.name.startsWith("plugin:store|")),
      );
      expect(storeCalls).toEqual([]);
    });
  });
});
