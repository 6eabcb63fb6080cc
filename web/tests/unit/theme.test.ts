import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { afterEach, describe, expect, it, vi } from "vitest";
import { resolveTheme } from "../../src/shared/settings";
import { THEME_BASE } from "../../src/shared/theme";

const bootstrapSource = readFileSync(resolve(__dirname, "../../public/theme-bootstrap.js"), "utf8");

function stubDarkScheme(dark: boolean) {
  vi.stubGlobal("matchMedia", (query: string) => ({
    matches: query === "(prefers-color-scheme: dark)" ? dark : false,
    media: query,
    addEventListener() {},
    removeEventListener() {},
  }));
}

function runBootstrap(): { theme: string | null; scheme: string } {
  new Function(bootstrapSource)();
  const root = document.documentElement;
  return { theme: root.getAttribute("data-theme"), scheme: root.style.colorScheme };
}

afterEach(() => {
  document.documentElement.removeAttribute("data-theme");
  document.documentElement.style.colorScheme = "";
});

const ids = Object.keys(THEME_BASE);
const odd = ["system", "sepia", "", "toString", "__proto__", "constructor", "DARK", " dark"];

describe("theme bootstrap", () => {
  it.each([
    [null, true, "dark", "dark"],
    [null, false, "light", "light"],
    ["graphite", true, "graphite", "light"],
    ["carbon", false, "carbon", "dark"],
    ["glass-light", true, "glass-light", "light"],
    ["system", true, "dark", "dark"],
    ["sepia", false, "light", "light"],
    ["sepia", true, "dark", "dark"],
    ["toString", true, "dark", "dark"],
  ])("mirror %j, dark system %s: data-theme %s, colour scheme %s", (stored, dark, theme, scheme) => {
    stubDarkScheme(dark);
    if (stored !== null) window.localStorage.setItem("morvane.theme", stored);
    expect(runBootstrap()).toEqual({ theme, scheme });
  });

  it("does nothing when storage cannot be read", () => {
    stubDarkScheme(true);
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new DOMException("denied", "SecurityError");
    });
    expect(runBootstrap()).toEqual({ theme: null, scheme: "" });
  });

  it("agrees with resolveTheme and THEME_BASE for every id and system scheme", () => {
    for (const stored of [...ids, ...odd]) {
      for (const dark of [false, true]) {
        stubDarkScheme(dark);
        window.localStorage.setItem("morvane.theme", stored);
        const expected = resolveTheme(stored, dark);
        expect(runBootstrap(), `${stored}, dark ${dark}`).toEqual({ theme: expected, scheme: THEME_BASE[expected] });
      }
    }
  });
});

describe("resolveTheme", () => {
  it("keeps each of the seven ids whatever the system prefers", () => {
    expect(ids).toEqual(["light", "dark", "graphite", "carbon", "amethyst", "glass-light", "glass-dark"]);
    for (const id of ids) {
      expect(resolveTheme(id, true)).toBe(id);
      expect(resolveTheme(id, false)).toBe(id);
    }
  });

  it.each(odd)("shows %j like system", (theme) => {
    expect(resolveTheme(theme, true)).toBe("dark");
    expect(resolveTheme(theme, false)).toBe("light");
  });
});
