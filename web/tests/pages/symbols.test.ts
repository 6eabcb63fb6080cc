// Every character the pages show outside ASCII has a glyph in the fonts the pages ship, whatever fonts the
// machine has: Chromium runs here with a font configuration whose one font is an icon font that maps only
// private-use code points (Chromium loads no web font on a configuration with no usable font), and each
// character, drawn in the pages' own font stack, must differ from a character no font has (the
// missing-glyph box).
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import { usePages } from "./harness";

const SOURCES = resolve(__dirname, "../../src");
// Playwright's own icon font, the one font of the machine here: it maps nothing outside the private use area.
const ICON_FONTS = resolve(__dirname, "../../node_modules/playwright-core/lib");

function iconFont(): string {
  const found = (function search(dir: string): string | undefined {
    for (const name of readdirSync(dir)) {
      const path = join(dir, name);
      if (statSync(path).isDirectory()) {
        const inner = search(path);
        if (inner) return inner;
      } else if (/^codicon.*\.ttf$/.test(name)) {
        return path;
      }
    }
    return undefined;
  })(ICON_FONTS);
  if (!found) throw new Error(`no codicon*.ttf under ${ICON_FONTS}: the test needs one font that maps no symbol`);
  return found;
}

function sourceFiles(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return sourceFiles(path);
    return /\.(ts|tsx|css)$/.test(name) ? [path] : [];
  });
}

/** The source without its comments; string and template literals are kept whole. */
export function withoutComments(source: string): string {
  return source.replace(/("(?:\\.|[^"\\\n])*"|'(?:\\.|[^'\\\n])*'|`(?:\\.|[^`\\])*`)|\/\/[^\n]*|\/\*[\s\S]*?\*\//g, (_m, literal) =>
    literal ?? " ",
  );
}

/** Every character outside ASCII that the page sources show, but white space. */
function pageSymbols(): string[] {
  const found = new Set<string>();
  for (const file of sourceFiles(SOURCES))
    for (const ch of withoutComments(readFileSync(file, "utf8"))) if (ch.codePointAt(0)! > 0x7e && !/\s/u.test(ch)) found.add(ch);
  return [...found].sort();
}

/** A font configuration whose one font is the icon font; answers its folder. */
function fontlessFolder(): string {
  const folder = mkdtempSync(join(tmpdir(), "morvane-no-fonts-"));
  mkdirSync(join(folder, "fonts"));
  symlinkSync(iconFont(), join(folder, "fonts", "icons.ttf"));
  writeFileSync(
    join(folder, "fonts.conf"),
    `<?xml version="1.0"?><fontconfig><dir>${folder}/fonts</dir><cachedir>${folder}/cache</cachedir></fontconfig>`,
  );
  return folder;
}

describe("symbols of the pages", () => {
  let fontless: string | undefined;
  const pages = usePages({
    env: () => {
      fontless = fontlessFolder();
      return { ...process.env, FONTCONFIG_FILE: join(fontless, "fonts.conf") };
    },
  });
  afterAll(() => {
    if (fontless) rmSync(fontless, { recursive: true, force: true });
  });

  it("finds the symbols in the sources, comments left out", () => {
    expect(withoutComments('const a = "⏱ x"; // ✕ here\n/* ▾ */ `🎤 ${b}`')).toBe('const a = "⏱ x";  \n  `🎤 ${b}`');
    expect(pageSymbols()).toEqual(expect.arrayContaining(["⏱", "🎤", "🔊", "✕", "▾", "—", "…"]));
  });

  it("draws every one from the shipped fonts, with no font of the machine", async () => {
    const symbols = pageSymbols();
    const { page, close } = await pages.open("recorder.html", { bridge: { label: "gif-controls" } });
    try {
      const missing = await page.evaluate(async (chars: string[]) => {
        const font = `32px ${getComputedStyle(document.body).fontFamily}`;
        await document.fonts.load(font, chars.join(""));
        const canvas = document.createElement("canvas");
        canvas.width = 48;
        canvas.height = 48;
        const ctx = canvas.getContext("2d", { willReadFrequently: true })!;
        const draw = (ch: string) => {
          ctx.clearRect(0, 0, 48, 48);
          ctx.font = font;
          ctx.fillStyle = "#000";
          ctx.fillText(ch, 4, 36);
          return ctx.getImageData(0, 0, 48, 48).data.join();
        };
        const blank = (() => {
          ctx.clearRect(0, 0, 48, 48);
          return ctx.getImageData(0, 0, 48, 48).data.join();
        })();
        // A code point of the last private plane: no font of ours maps it.
        const box = draw("\u{10FFFD}");
        return chars.filter((ch) => {
          const drawn = draw(ch);
          return drawn === box || drawn === blank;
        });
      }, symbols);
      expect(missing, `no glyph for ${missing.map((c) => `${c} U+${c.codePointAt(0)!.toString(16).toUpperCase()}`).join(", ")}`).toEqual([]);
    } finally {
      await close();
    }
  });
});
