// The shortcuts' defaults are said twice, natively (the registrar's fallback) and in the pages (the
// settings' defaults and the Shortcuts tab's "Reset"): the two tables must name the same shortcuts with
// the same accelerators, in the same order.
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, it } from "vitest";
import { SHORTCUT_ROWS } from "../../src/pages/settings/rules";
import { DEFAULT_SETTINGS, SHORTCUT_DEFAULTS } from "../../src/shared/settings";

/** The rows of `kShortcutDefaults` in src/control/hotkeys.hpp: {"name", "accelerator", Action::k…, "label"}. */
function nativeRows(): Array<{ id: string; accelerator: string; label: string }> {
  const header = readFileSync(resolve(__dirname, "../../../src/control/hotkeys.hpp"), "utf8");
  const table = /kShortcutDefaults\[\]\s*=\s*\{([\s\S]*?)\n\};/.exec(header);
  if (!table) throw new Error("no kShortcutDefaults table in src/control/hotkeys.hpp");
  return [...table[1].matchAll(/\{\s*"([^"]*)"\s*,\s*"([^"]*)"\s*,\s*Action::k\w+\s*,\s*"([^"]*)"\s*\}/g)].map((m) => ({
    id: m[1],
    accelerator: m[2],
    label: m[3],
  }));
}
const nativeDefaults = () => nativeRows().map(({ id, accelerator }) => ({ id, accelerator }));

describe("the default shortcuts", () => {
  it("are the native table's, row for row", () => {
    const native = nativeDefaults();
    expect(native.length).toBeGreaterThan(0);
    expect(SHORTCUT_DEFAULTS.map((s) => ({ ...s }))).toEqual(native);
  });

  it("carry the Shortcuts tab's labels natively, which the notification of a held shortcut names", () => {
    expect(nativeRows().map(({ id, label }) => ({ id, label }))).toEqual(SHORTCUT_ROWS.map((r) => ({ ...r })));
  });

  it("are the settings' defaults", () => {
    expect(Object.entries(DEFAULT_SETTINGS.shortcuts)).toEqual(SHORTCUT_DEFAULTS.map((s) => [s.id, s.accelerator]));
  });
});
