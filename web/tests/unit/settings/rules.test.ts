import { describe, expect, it } from "vitest";
import { DEFAULT_SETTINGS, type Shortcuts } from "../../../src/shared/settings";
import { conflictingAccelerators, keepsForever, limitsToRemember, toggledLanguages } from "../../../src/pages/settings/rules";

const shortcuts = (over: Partial<Shortcuts>): Shortcuts => ({ ...DEFAULT_SETTINGS.shortcuts, ...over });

describe("conflictingAccelerators", () => {
  it.each([
    { name: "the defaults, nothing failed", s: shortcuts({}), failures: [], want: [] },
    { name: "window given area's key", s: shortcuts({ window: "PrintScreen" }), failures: [], want: ["PrintScreen"] },
    { name: "a key the save could not register", s: shortcuts({}), failures: ["Ctrl+PrintScreen"], want: ["Ctrl+PrintScreen"] },
    { name: "two disabled shortcuts", s: shortcuts({ ocr: "", scroll: "" }), failures: [], want: [] },
    { name: "three the same", s: shortcuts({ ocr: "F9", scroll: "F9", area: "F9" }), failures: [], want: ["F9"] },
  ])("$name", ({ s, failures, want }) => expect([...conflictingAccelerators(s, failures)].sort()).toEqual(want));
});

describe("keep history forever", () => {
  it.each([
    { days: 0, max: 0, forever: true },
    { days: 0, max: 500, forever: false },
    { days: 30, max: 0, forever: false },
    { days: 90, max: 1000, forever: false },
  ])("$days days and $max items: forever is $forever", ({ days, max, forever }) =>
    expect(keepsForever({ retentionDays: days, retentionMax: max })).toBe(forever),
  );

  it.each([
    { days: 90, max: 1000, want: { days: 90, max: 1000 } },
    { days: 0, max: 1000, want: { days: 30, max: 1000 } },
    { days: 90, max: 0, want: { days: 90, max: 500 } },
  ])("remembers $days/$max as $want.days/$want.max", ({ days, max, want }) =>
    expect(limitsToRemember({ retentionDays: days, retentionMax: max })).toEqual(want),
  );
});

describe("toggledLanguages", () => {
  it.each([
    { name: "adds in table order", list: ["deu"], code: "eng", want: ["eng", "deu"] },
    { name: "removes one of two", list: ["eng", "ces"], code: "eng", want: ["ces"] },
    { name: "removing the only one leaves English", list: ["ces"], code: "ces", want: ["eng"] },
    { name: "removing English as the only one keeps it", list: ["eng"], code: "eng", want: ["eng"] },
    { name: "drops codes outside the table", list: ["eng", "xyz"], code: "deu", want: ["eng", "deu"] },
    { name: "a stored value that is no list", list: "eng", code: "deu", want: ["deu"] },
  ])("$name", ({ list, code, want }) => expect(toggledLanguages(list, code)).toEqual(want));
});
