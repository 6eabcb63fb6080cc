// The shortcuts are said twice, natively (the table of actions, whose rows also bind each to what it
// starts) and in the pages (the settings' defaults, the Shortcuts tab's rows and "Reset"): the two tables
// must name the same shortcuts with the same accelerators and labels, in the same order.
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, it } from "vitest";
import { SHORTCUT_ROWS } from "../../src/pages/settings/rules";
import { DEFAULT_SETTINGS, SHORTCUT_DEFAULTS } from "../../src/shared/settings";

/** The `ShortcutDefault{"name", "accelerator", "label"}` of each row of `kStarts` in src/control/action_starts.cpp. */
function nativeRows(): Array<{ id: string; accelerator: string; label: string }> {
  const source = readFileSync(resolve(__dirname, "../../../src/control/action_starts.cpp"), "utf8");
  const table = /kStarts\[\]\s*=\s*\{([\s\S]*?)\n\};/.exec(source);
  if (!table) throw new Error("no kStarts table in src/control/action_starts.cpp");
  return [...table[1].matchAll(/ShortcutDefault\{\s*"([^"]*)"\s*,\s*"([^"]*)"\s*,\s*"([^"]*)"\s*\}/g)].map((m) => ({
    id: m[1],
    accelerator: m[2],
    label: m[3],
  }));
}

describe("the default shortcuts", () => {
  it("are the native table's, row for row", () => {
    const native = nativeRows();
    expect(native.length).toBeGreaterThan(0);
    expect(SHORTCUT_DEFAULTS.map((s) => ({ ...s }))).toEqual(native);
  });

  it("are the settings' defaults and the Shortcuts tab's rows", () => {
    expect(Object.entries(DEFAULT_SETTINGS.shortcuts)).toEqual(SHORTCUT_DEFAULTS.map((s) => [s.id, s.accelerator]));
    expect(SHORTCUT_ROWS.map((r) => ({ ...r }))).toEqual(SHORTCUT_DEFAULTS.map(({ id, label }) => ({ id, label })));
  });
});
