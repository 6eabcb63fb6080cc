// The settings page's rules that are not drawing: shortcut conflicts and "Keep history forever".
import { normalizeLanguages } from "../../shared/ocrLanguages";
import { SHORTCUT_DEFAULTS, type ShortcutId, type Shortcuts } from "../../shared/settings";

/** The rows of the Shortcuts tab, in the order of the shortcuts' table. */
export const SHORTCUT_ROWS: readonly { id: ShortcutId; label: string }[] = SHORTCUT_DEFAULTS.map(({ id, label }) => ({ id, label }));

/**
 * The accelerators in conflict: those the last save could not register, and those given to more than one
 * shortcut. An empty value disables its shortcut, so two of them are no conflict.
 */
export function conflictingAccelerators(shortcuts: Shortcuts, failures: readonly string[]): Set<string> {
  const conflicts = new Set(failures.filter((f) => f !== ""));
  const seen = new Set<string>();
  for (const { id } of SHORTCUT_ROWS) {
    const value = shortcuts[id];
    if (typeof value !== "string" || value === "") continue;
    if (seen.has(value)) conflicts.add(value);
    seen.add(value);
  }
  return conflicts;
}

export const DEFAULT_RETENTION = Object.freeze({ days: 30, max: 500 });

export interface Retention {
  retentionDays: number;
  retentionMax: number;
}

export function keepsForever(r: Retention): boolean {
  return r.retentionDays === 0 && r.retentionMax === 0;
}

/** The limits to remember when "Keep history forever" is turned on (a 0 counts as the default). */
export function limitsToRemember(r: Retention): { days: number; max: number } {
  return {
    days: r.retentionDays === 0 ? DEFAULT_RETENTION.days : r.retentionDays,
    max: r.retentionMax === 0 ? DEFAULT_RETENTION.max : r.retentionMax,
  };
}

/** The list after a click: the language added or removed, then normalised, so one always stays chosen. */
export function toggledLanguages(current: unknown, code: string): string[] {
  const list = Array.isArray(current) ? current.filter((c): c is string => typeof c === "string") : [];
  return normalizeLanguages(list.includes(code) ? list.filter((c) => c !== code) : [...list, code]);
}
