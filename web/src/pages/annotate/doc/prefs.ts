// The editor's preferences and recent colours in front-end storage.
import { getPref, mergePrefs, setPref } from "../../../shared/prefs";

export const PREFS_KEY = "morvane.annotate.prefs";
export const RECENT_KEY = "morvane.annotate.recentColors";

export interface AnnotatePrefs {
  color: string;
  strokeWidth: number;
  filled: boolean;
}

export const DEFAULT_PREFS: AnnotatePrefs = { color: "#FF3B30", strokeWidth: 4, filled: false };

/** Stored values over the defaults; an ill-typed member keeps its default. */
export function loadPrefs(): AnnotatePrefs {
  const merged = mergePrefs<Record<string, unknown>>(PREFS_KEY, { ...DEFAULT_PREFS });
  return {
    color: typeof merged.color === "string" ? merged.color : DEFAULT_PREFS.color,
    strokeWidth:
      typeof merged.strokeWidth === "number" && Number.isFinite(merged.strokeWidth) && merged.strokeWidth > 0
        ? merged.strokeWidth
        : DEFAULT_PREFS.strokeWidth,
    filled: typeof merged.filled === "boolean" ? merged.filled : DEFAULT_PREFS.filled,
  };
}

export const savePrefs = (p: AnnotatePrefs) => setPref(PREFS_KEY, { color: p.color, strokeWidth: p.strokeWidth, filled: p.filled });

export function loadRecentColors(): string[] {
  const stored = getPref<unknown>(RECENT_KEY, []);
  return Array.isArray(stored) ? stored.filter((c): c is string => typeof c === "string").slice(0, 6) : [];
}

/** The colour first, other entries equal to it (ignoring case) removed, at most 6. */
export function pushRecentColor(list: readonly string[], color: string): string[] {
  return [color, ...list.filter((c) => c.toLowerCase() !== color.toLowerCase())].slice(0, 6);
}
