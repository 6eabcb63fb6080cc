import { describe, expect, it, vi } from "vitest";
import { getPref, mergePrefs, setPref } from "../../src/shared/prefs";

const KEY = "morvane.test";

describe("getPref", () => {
  it.each([
    ["nothing stored", null, "fb"],
    ["text that does not parse", "{", "fb"],
    ["a JSON number", "20", 20],
    ["a JSON object", '{"fps":20}', { fps: 20 }],
    ["JSON null", "null", null],
  ])("%s", (_what, stored, expected) => {
    if (stored !== null) window.localStorage.setItem(KEY, stored);
    expect(getPref(KEY, "fb")).toEqual(expected);
  });

  it("gives the fallback when storage cannot be read", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new DOMException("denied", "SecurityError");
    });
    expect(getPref(KEY, 7)).toBe(7);
  });
});

describe("mergePrefs", () => {
  const defaults = { fps: 10, cursor: true };
  it.each([
    ["stored members win, missing keep defaults, extra appear", '{"fps":20,"extra":1}', { fps: 20, cursor: true, extra: 1 }],
    ["nothing stored", null, defaults],
    ["unparsable text", "{", defaults],
    ["a stored array", "[1,2]", defaults],
    ["a stored number", "5", defaults],
    ["stored null", "null", defaults],
    ["a stored text", '"fps"', defaults],
  ])("%s", (_what, stored, expected) => {
    if (stored !== null) window.localStorage.setItem(KEY, stored);
    const merged = mergePrefs(KEY, defaults);
    expect(merged).toEqual(expected);
    expect(merged).not.toBe(defaults);
  });

  it("keeps a stored __proto__ member as a plain member", () => {
    window.localStorage.setItem(KEY, '{"__proto__":{"polluted":true},"fps":12}');
    const merged = mergePrefs(KEY, { fps: 10 }) as Record<string, unknown>;
    expect(merged.fps).toBe(12);
    expect(Object.getPrototypeOf(merged)).toBe(Object.prototype);
    expect(({} as Record<string, unknown>).polluted).toBeUndefined();
  });
});

describe("setPref", () => {
  it("stores JSON text", () => {
    setPref(KEY, { fps: 20, cursor: false });
    expect(window.localStorage.getItem(KEY)).toBe('{"fps":20,"cursor":false}');
  });

  it("leaves the previous value and raises nothing when storage is full", () => {
    setPref(KEY, { fps: 10 });
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    expect(() => setPref(KEY, { fps: 99 })).not.toThrow();
    expect(getPref(KEY, null)).toEqual({ fps: 10 });
  });
});
