import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { beforeAll, describe, expect, inject, it } from "vitest";
import { usePages, type OpenedPage } from "./harness";

const PAGES: Array<{ file: string; title: string; bodyClass: string; usesTheme: boolean }> = [
  { file: "index.html", title: "Morvane", bodyClass: "", usesTheme: true },
  { file: "settings.html", title: "Morvane — Settings", bodyClass: "", usesTheme: true },
  { file: "capture.html", title: "Morvane Capture", bodyClass: "capture-overlay", usesTheme: false },
  { file: "qao.html", title: "Morvane QAO", bodyClass: "capture-overlay", usesTheme: true },
  { file: "colorpicker.html", title: "Morvane — Color", bodyClass: "capture-overlay", usesTheme: true },
  { file: "ocr.html", title: "Morvane — Text Recognition", bodyClass: "", usesTheme: true },
  { file: "pin.html", title: "Morvane Pin", bodyClass: "capture-overlay", usesTheme: false },
  { file: "annotate.html", title: "Morvane — Annotate", bodyClass: "", usesTheme: true },
  { file: "background.html", title: "Morvane — Background", bodyClass: "", usesTheme: true },
  { file: "scroll.html", title: "Morvane Scrolling Capture", bodyClass: "capture-overlay", usesTheme: false },
  { file: "recorder.html", title: "Morvane Recording", bodyClass: "capture-overlay", usesTheme: false },
];

const dist = inject("distDir");

/** The head's elements in order, each as its tag and attributes. */
function headElements(html: string): Array<{ tag: string; attrs: Record<string, string> }> {
  const head = /<head>([\s\S]*)<\/head>/.exec(html)?.[1] ?? "";
  return [...head.matchAll(/<(meta|title|script|link)\b([^>]*)>/g)].map(([, tag, rest]) => ({
    tag,
    attrs: Object.fromEntries([...rest.matchAll(/([\w-]+)(?:="([^"]*)")?/g)].map(([, k, v]) => [k, v ?? ""])),
  }));
}

describe("the built documents", () => {
  it("are exactly the eleven pages", () => {
    const built = readdirSync(dist).filter((f) => f.endsWith(".html"));
    expect(built.sort()).toEqual(PAGES.map((p) => p.file).sort());
  });

  it.each(PAGES)("$file has the shared shape", ({ file, title, bodyClass }) => {
    const html = readFileSync(join(dist, file), "utf8");
    expect(html).toMatch(/^<!doctype html>\s*<html lang="en">/i);
    expect(html).toContain(`<title>${title}</title>`);

    const head = headElements(html);
    const shape = head.map(({ tag, attrs }) =>
      tag === "meta" ? (attrs.charset ? "charset" : attrs.name)
      : tag === "title" ? "title"
      : tag === "script" ? (attrs.type === "module" ? "module" : "classic")
      : attrs.rel,
    );
    // charset, viewport, title, bootstrap, the page's module, its preloads, the shared sheet and the page's own
    expect(shape.join(" ")).toMatch(/^charset viewport title classic module( modulepreload)* stylesheet( stylesheet)?$/);
    expect(head[0].attrs.charset.toUpperCase()).toBe("UTF-8");
    expect(head[1].attrs.content).toBe("width=device-width, initial-scale=1.0");
    const bootstrap = head[3].attrs;
    expect(bootstrap.src).toBe("/theme-bootstrap.js");
    expect(bootstrap).not.toHaveProperty("async");
    expect(bootstrap).not.toHaveProperty("defer");
    expect(head[4].attrs.src).toMatch(/^\/assets\/.+\.js$/);

    const body = /<body( class="([^"]*)")?>\s*<div id="root"><\/div>\s*<\/body>/.exec(html);
    expect(body, "body holds only the empty root").not.toBeNull();
    expect(body![2] ?? "").toBe(bodyClass);
  });

  it("share the first stylesheet, give each page at most one of its own, and ship the bootstrap and the font", () => {
    const sheetsOf = PAGES.map((p) =>
      headElements(readFileSync(join(dist, p.file), "utf8"))
        .filter((e) => e.attrs.rel === "stylesheet")
        .map((e) => e.attrs.href),
    );
    expect(new Set(sheetsOf.map((sheets) => sheets[0])).size).toBe(1);
    const own = sheetsOf.flatMap((sheets) => sheets.slice(1));
    expect(new Set(own).size, "no page's own sheet is another's").toBe(own.length);
    // The shared sheet holds the themes; a page's own holds only its classes.
    const shared = readFileSync(join(dist, sheetsOf[0][0].slice(1)), "utf8");
    expect(shared).toMatch(/\[data-theme="?glass-dark"?\]/);
    for (const href of own) expect(readFileSync(join(dist, href.slice(1)), "utf8")).not.toContain("data-theme=");
    expect(readFileSync(join(dist, "theme-bootstrap.js"), "utf8")).toContain("morvane.theme");
    const font = readFileSync(join(dist, "fonts/inter-variable.woff2"));
    expect(font.subarray(0, 4).toString("latin1")).toBe("wOF2");
  });
});

describe("the pages in Chromium", () => {
  const pages = usePages();
  let opened: OpenedPage;
  beforeAll(async () => {
    // The mirror says graphite, the file says amethyst: pages with useTheme end on amethyst.
    opened = await pages.open("index.html", {
      bridge: {
        stores: { "settings.json": { theme: "amethyst" } },
        // What the main and quick-access pages ask for as they start; the tests of those pages cover the rest.
        commands: {
          history_list: { reply: [] },
          history_storage: { reply: { bytes: 0, count: 0 } },
          get_last_capture: {
            reply: { path: "/p/Screenshot.png", width: 2, height: 2, createdAt: "2026-03-14T09:26:53+01:00", kind: "area", thumbDataUrl: "data:," },
          },
          get_qao_config: { reply: { durationMs: 5000, position: "bottom-right" } },
          // The overlay page loads its session at start; an empty one leaves it idle.
          get_capture_session: { reply: { monitors: [], windows: [], mode: "area" } },
          // The settings page asks whether it starts at log-in.
          "plugin:autostart|is_enabled": { reply: false },
        },
      },
      storage: { "morvane.theme": "graphite" },
    });
  });

  it.each(PAGES)("$file starts with its title, body class and theme, without errors", async ({ file, title, bodyClass, usesTheme }) => {
    await opened.goto(file);
    const { page } = opened;
    expect(await page.title()).toBe(title);
    expect(await page.evaluate(() => document.body.className)).toBe(bodyClass);
    expect(await page.evaluate(() => getComputedStyle(document.body).fontFamily)).toMatch(/^Inter,/);

    if (usesTheme) {
      // useTheme re-reads the file: its theme replaces the mirror's.
      await page.waitForFunction(() => document.documentElement.dataset.theme === "amethyst");
      const loads = await page.evaluate(() => (window as any).__fakeBridge.callsOf("plugin:store|load"));
      expect(loads).toEqual([{ name: "plugin:store|load", args: { path: "settings.json" } }]);
    } else {
      await page.waitForLoadState("load");
      await page.evaluate(() => new Promise((ok) => setTimeout(ok, 50)));
      expect(await page.evaluate(() => document.documentElement.dataset.theme)).toBe("graphite");
      // The theme comes from the bootstrap alone: the settings store is never asked.
      const storeCalls = await page.evaluate(() =>
        (window as any).__fakeBridge.calls.filter((c: any) => c.name.startsWith("plugin:store|")),
      );
      expect(storeCalls).toEqual([]);
    }
    expect(opened.errors).toEqual([]);
  });

  it("serves the full Inter variable font, weights 400 to 700, with more than Latin", async () => {
    await opened.goto("settings.html");
    const result = await opened.page.evaluate(async () => {
      const faces = await document.fonts.load("600 13px Inter");
      const canvas = document.createElement("canvas").getContext("2d")!;
      const width = (font: string, text: string) => {
        canvas.font = font;
        return canvas.measureText(text).width;
      };
      return {
        faces: faces.map((f) => ({ family: f.family, weight: f.weight, status: f.status })),
        // Where Inter lacks a glyph the fallback draws it, and both widths come out equal.
        cyrillicFromInter: width("40px Inter, monospace", "ЖЖЖЖ") !== width("40px monospace", "ЖЖЖЖ"),
        greekFromInter: width("40px Inter, monospace", "ΩΩΩΩ") !== width("40px monospace", "ΩΩΩΩ"),
      };
    });
    expect(result).toEqual({
      faces: [{ family: "Inter", weight: "400 700", status: "loaded" }],
      cyrillicFromInter: true,
      greekFromInter: true,
    });
  });
});
