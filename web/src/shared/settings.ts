// The settings file "settings.json" as the pages see it: defaults, load and save, the theme mirror, and the
// hook that keeps a page's theme in step with the file.
import { useEffect } from "react";
import { listen, Store, type Unlisten } from "../shell";
import { applyShortcuts } from "./commands";
import { applyTheme, isResolvedTheme, writeThemeMirror, type ResolvedTheme, type ThemeId } from "./theme";

/**
 * The configurable shortcuts, their defaults and their rows' labels in the Shortcuts tab, in the order the
 * native side registers them. The native table of actions (src/control/action_starts.cpp, each
 * `ShortcutDefault{…}`) is the other copy: tests/unit/shortcutDefaults.test.ts checks that the two agree.
 */
export const SHORTCUT_DEFAULTS = [
  { id: "area", accelerator: "PrintScreen", label: "Capture Area" },
  { id: "repeatArea", accelerator: "Ctrl+Alt+PrintScreen", label: "Repeat Last Area" },
  { id: "fullscreen", accelerator: "Ctrl+PrintScreen", label: "Capture Fullscreen" },
  { id: "window", accelerator: "Shift+PrintScreen", label: "Capture Window" },
  { id: "ocr", accelerator: "Alt+PrintScreen", label: "OCR Text" },
  { id: "scroll", accelerator: "Ctrl+Shift+PrintScreen", label: "Scrolling Capture" },
] as const;

export type ShortcutId = (typeof SHORTCUT_DEFAULTS)[number]["id"];
export type Shortcuts = Record<ShortcutId, string>;

export interface Settings {
  theme: ThemeId;
  shortcuts: Shortcuts;
  qaoPosition: "bottom-right" | "bottom-left" | "top-right" | "top-left";
  qaoDuration: number;
  saveLocation: string;
  defaultFormat: "png" | "jpeg";
  jpegQuality: number;
  autoCopy: boolean;
  retentionDays: number;
  retentionMax: number;
  micDevice: string;
  ffmpegPath: string;
  ocrLanguages: string[];
}

export const DEFAULT_SETTINGS: Readonly<Settings> = Object.freeze({
  theme: "system",
  shortcuts: Object.freeze(Object.fromEntries(SHORTCUT_DEFAULTS.map((s) => [s.id, s.accelerator])) as Shortcuts),
  qaoPosition: "bottom-right",
  qaoDuration: 5000,
  saveLocation: "",
  defaultFormat: "png",
  jpegQuality: 0.9,
  autoCopy: true,
  retentionDays: 30,
  retentionMax: 500,
  micDevice: "",
  ffmpegPath: "",
  ocrLanguages: Object.freeze(["eng", "ces"]) as unknown as string[],
});

// One opening per page: the first call opens the store and every later call awaits the same promise.
let opening: Promise<Store> | undefined;
function settingsStore(): Promise<Store> {
  opening ??= Store.load("settings.json", { autoSave: false, defaults: {} });
  return opening;
}

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function copyOfDefaults(): Settings {
  return {
    ...DEFAULT_SETTINGS,
    shortcuts: { ...DEFAULT_SETTINGS.shortcuts },
    ocrLanguages: [...DEFAULT_SETTINGS.ocrLanguages],
  };
}

/**
 * The complete settings object: stored values over the defaults. Null or absent values keep the default;
 * "shortcuts" is merged member by member; any other stored value is passed on as it is, whatever its type.
 */
export async function loadSettings(): Promise<Settings> {
  const store = await settingsStore();
  const result = copyOfDefaults() as unknown as Record<string, unknown>;
  const keys = Object.keys(DEFAULT_SETTINGS);
  const stored = await Promise.all(keys.map((key) => store.get(key)));
  keys.forEach((key, i) => {
    const value = stored[i];
    if (value === undefined || value === null) return;
    if (key === "shortcuts" && isPlainObject(value)) {
      result.shortcuts = { ...(result.shortcuts as Shortcuts), ...value };
    } else {
      result[key] = value;
    }
  });
  writeThemeMirror(result.theme);
  return result as unknown as Settings;
}

/**
 * Writes every key of the object (other keys of the file stay), saves the file, mirrors the theme and
 * re-registers the shortcuts. Resolves to the accelerators that failed to register.
 */
export async function saveSettings(settings: Settings): Promise<string[]> {
  const store = await settingsStore();
  for (const [key, value] of Object.entries(settings)) {
    await store.set(key, value);
  }
  await store.save();
  if (settings.theme !== undefined && settings.theme !== null) writeThemeMirror(settings.theme);
  return applyShortcuts();
}

export async function saveOcrLanguages(languages: string[]): Promise<void> {
  const store = await settingsStore();
  await store.set("ocrLanguages", languages);
  await store.save();
}

export async function loadTheme(): Promise<string> {
  const store = await settingsStore();
  const stored = await store.get("theme");
  const theme = stored === undefined || stored === null ? "system" : String(stored);
  writeThemeMirror(theme);
  return theme;
}

/** The theme to show: the id itself when it is one of the seven, else the system's scheme. */
export function resolveTheme(theme: string, prefersDark: boolean): ResolvedTheme {
  if (theme !== "system" && isResolvedTheme(theme)) return theme;
  return prefersDark ? "dark" : "light";
}

/** Subscribes to a native or page event; the handler gets the payload. */
export function onEvent<T = unknown>(name: string, handler: (payload: T) => void): Promise<Unlisten> {
  return listen<T>(name, (event) => handler(event.payload));
}

const DARK_QUERY = "(prefers-color-scheme: dark)";

/** Re-applies the theme from the settings file on mount, on a change of the system scheme and on "settings-changed". */
export function useTheme(): void {
  useEffect(() => {
    let mounted = true;
    let current = "system";
    let latestReload = 0;
    const query = typeof window.matchMedia === "function" ? window.matchMedia(DARK_QUERY) : null;

    const apply = () => {
      if (mounted) applyTheme(resolveTheme(current, query?.matches ?? false));
    };
    const reload = () => {
      // Only the newest reload may apply: an older, slower answer must not undo a newer theme.
      const ticket = ++latestReload;
      loadTheme().then(
        (theme) => {
          if (ticket !== latestReload) return;
          current = theme;
          apply();
        },
        () => {
          if (ticket === latestReload) apply();
        },
      );
    };

    reload();
    query?.addEventListener("change", apply);
    const subscription = onEvent("settings-changed", reload);
    return () => {
      mounted = false;
      query?.removeEventListener("change", apply);
      // Wait for the subscription even when it resolves after unmount, so it is removed all the same.
      void subscription.then((unlisten) => unlisten());
    };
  }, []);
}
