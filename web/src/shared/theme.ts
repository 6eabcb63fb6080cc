// The themes and their base colour schemes. public/theme-bootstrap.js carries the same table, since it runs
// before any module; a test keeps the two equal.

export const THEME_BASE = {
  light: "light",
  dark: "dark",
  graphite: "light",
  carbon: "dark",
  amethyst: "dark",
  "glass-light": "light",
  "glass-dark": "dark",
} as const;

/** A theme that can be shown. */
export type ResolvedTheme = keyof typeof THEME_BASE;
/** What the "theme" setting may hold. */
export type ThemeId = ResolvedTheme | "system";

export const THEME_IDS: readonly ThemeId[] = [...(Object.keys(THEME_BASE) as ResolvedTheme[]), "system"];

export const MIRROR_KEY = "morvane.theme";

export function isResolvedTheme(theme: unknown): theme is ResolvedTheme {
  return typeof theme === "string" && Object.hasOwn(THEME_BASE, theme);
}

/** Writes the theme to the document root: the attribute the stylesheet keys on and the native colour scheme. */
export function applyTheme(theme: ResolvedTheme): void {
  const root = document.documentElement;
  root.setAttribute("data-theme", theme);
  root.style.colorScheme = THEME_BASE[theme];
}

/** The plain-text copy of the theme setting that the bootstrap reads before first paint. */
export function writeThemeMirror(theme: unknown): void {
  try {
    window.localStorage.setItem(MIRROR_KEY, String(theme));
  } catch {
    // Storage full or unavailable: the next page start falls back to the system scheme.
  }
}
