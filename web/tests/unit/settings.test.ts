import { beforeEach, describe, expect, it, vi } from "vitest";
import { DEFAULT_SETTINGS } from "../../src/shared/settings";
import { installFakeBridge, type FakeBridge } from "./bridge";

type SettingsModule = typeof import("../../src/shared/settings");

// A fresh module per test: the store opening is held per page, i.e. per module instance.
async function freshSettings(): Promise<SettingsModule> {
  vi.resetModules();
  return import("../../src/shared/settings");
}

function withFile(file: Record<string, unknown> | undefined, commands = {}): FakeBridge {
  return installFakeBridge({
    stores: file ? { "settings.json": file } : {},
    commands: { apply_shortcuts: { reply: [] }, ...commands },
  });
}

const mirror = () => window.localStorage.getItem("morvane.theme");

describe("loadSettings", () => {
  let settings: SettingsModule;
  beforeEach(async () => {
    settings = await freshSettings();
  });

  it("gives the defaults without a file and mirrors the theme", async () => {
    withFile(undefined);
    expect(await settings.loadSettings()).toEqual(settings.DEFAULT_SETTINGS);
    expect(mirror()).toBe("system");
  });

  it.each([
    [
      "a shortcuts object with only area merges member by member",
      { shortcuts: { area: "" } },
      { shortcuts: { ...defaultsShortcuts(), area: "" } },
    ],
    ["null keeps the default", { qaoDuration: null }, {}],
    ["a value of another type passes unchanged", { qaoDuration: "5s", ocrLanguages: "eng" }, { qaoDuration: "5s", ocrLanguages: "eng" }],
    ["shortcuts that are not an object pass unchanged", { shortcuts: ["PrintScreen"] }, { shortcuts: ["PrintScreen"] }],
    ["stored values replace defaults", { theme: "carbon", jpegQuality: 0.6, ocrLanguages: ["deu"] }, { theme: "carbon", jpegQuality: 0.6, ocrLanguages: ["deu"] }],
    ["keys the defaults lack are not read", { autostartInitialized: true, other: 1 }, {}],
  ])("%s", async (_what, file, overrides) => {
    const bridge = withFile(file);
    const loaded = await settings.loadSettings();
    expect(loaded).toEqual({ ...settings.DEFAULT_SETTINGS, ...overrides });
    const readKeys = bridge.callsOf("plugin:store|get").map((c) => c.args.key);
    expect(readKeys).toEqual(Object.keys(settings.DEFAULT_SETTINGS));
  });

  it("hands out a copy: changing it leaves the defaults alone", async () => {
    withFile(undefined);
    const loaded = await settings.loadSettings();
    loaded.shortcuts.area = "F1";
    loaded.ocrLanguages.push("deu");
    expect(settings.DEFAULT_SETTINGS.shortcuts.area).toBe("PrintScreen");
    expect(settings.DEFAULT_SETTINGS.ocrLanguages).toEqual(["eng", "ces"]);
  });

  it("mirrors the stored theme as plain text", async () => {
    withFile({ theme: "glass-dark" });
    await settings.loadSettings();
    expect(mirror()).toBe("glass-dark");
  });
});

// The defaults themselves are checked against the native table (shortcutDefaults.test.ts).
function defaultsShortcuts() {
  return { ...DEFAULT_SETTINGS.shortcuts };
}

describe("saveSettings", () => {
  let settings: SettingsModule;
  beforeEach(async () => {
    settings = await freshSettings();
  });

  it("sets every key in order, saves, mirrors, then applies the shortcuts and returns their failures", async () => {
    const bridge = withFile({ autostartInitialized: true }, { apply_shortcuts: { reply: ["Ctrl+Bogus"] } });
    const next = { ...settings.DEFAULT_SETTINGS, theme: "amethyst" as const, qaoDuration: 8000 };
    await expect(settings.saveSettings(next)).resolves.toEqual(["Ctrl+Bogus"]);

    const names = bridge.calls.map((c) => c.name);
    expect(names).toEqual([
      "plugin:store|load",
      ...Object.keys(next).map(() => "plugin:store|set"),
      "plugin:store|save",
      "apply_shortcuts",
    ]);
    expect(bridge.callsOf("plugin:store|set").map((c) => c.args.key)).toEqual(Object.keys(next));
    expect(bridge.files["settings.json"]).toEqual({ autostartInitialized: true, ...next });
    expect(mirror()).toBe("amethyst");
  });

  it("rejects without applying shortcuts when the file cannot be written", async () => {
    const bridge = withFile({}, { "plugin:store|save": { error: "write failed: disk full" } });
    await expect(settings.saveSettings({ ...settings.DEFAULT_SETTINGS })).rejects.toBe("write failed: disk full");
    expect(bridge.callsOf("apply_shortcuts")).toHaveLength(0);
  });

  it("surfaces a failing apply_shortcuts after the file is saved", async () => {
    const bridge = withFile({}, { apply_shortcuts: { error: "Command apply_shortcuts not found" } });
    await expect(settings.saveSettings({ ...settings.DEFAULT_SETTINGS })).rejects.toBe("Command apply_shortcuts not found");
    expect(bridge.files["settings.json"]).toEqual(settings.DEFAULT_SETTINGS);
  });
});

describe("saveOcrLanguages and loadTheme", () => {
  let settings: SettingsModule;
  beforeEach(async () => {
    settings = await freshSettings();
  });

  it("saveOcrLanguages writes only that key, without mirror or shortcuts", async () => {
    const bridge = withFile({ theme: "dark", autoCopy: false });
    await settings.saveOcrLanguages(["eng", "deu"]);
    expect(bridge.files["settings.json"]).toEqual({ theme: "dark", autoCopy: false, ocrLanguages: ["eng", "deu"] });
    expect(bridge.callsOf("apply_shortcuts")).toHaveLength(0);
    expect(mirror()).toBeNull();
  });

  it.each([
    [undefined, "system"],
    [{ theme: null }, "system"],
    [{ theme: "graphite" }, "graphite"],
    [{ theme: "sepia" }, "sepia"],
  ])("loadTheme of %j gives %s and mirrors it", async (file, expected) => {
    withFile(file);
    await expect(settings.loadTheme()).resolves.toBe(expected);
    expect(mirror()).toBe(expected);
  });

  it("opens the store once per page, whichever function comes first and however many run at once", async () => {
    const bridge = withFile({ theme: "dark" });
    await Promise.all([settings.loadTheme(), settings.loadSettings(), settings.loadTheme()]);
    await settings.saveOcrLanguages(["eng"]);
    await settings.saveSettings({ ...settings.DEFAULT_SETTINGS });
    expect(bridge.callsOf("plugin:store|load")).toEqual([{ name: "plugin:store|load", args: { path: "settings.json" } }]);
  });

  it("never saves on its own", async () => {
    vi.useFakeTimers();
    try {
      const bridge = withFile({});
      await settings.loadSettings();
      await vi.advanceTimersByTimeAsync(5000);
      expect(bridge.callsOf("plugin:store|save")).toHaveLength(0);
    } finally {
      vi.useRealTimers();
    }
  });
});
