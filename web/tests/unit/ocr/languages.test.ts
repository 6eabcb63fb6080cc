import { describe, expect, it } from "vitest";
import {
  engineLanguages,
  languageName,
  languagesLabel,
  normalizeLanguages,
  OCR_LANGUAGES,
  toggleLanguage,
} from "../../../src/shared/ocrLanguages";

describe("OCR languages", () => {
  it("lists the 14 languages in the picker's order", () => {
    expect(OCR_LANGUAGES.map((l) => l.code)).toEqual([
      "eng", "ces", "deu", "fra", "hun", "ita", "nld", "pol", "por", "ron", "rus", "slk", "spa", "ukr",
    ]);
    expect(languageName("rus")).toBe("Russian");
    expect(languageName("xyz")).toBe("xyz");
  });

  it.each([
    ["table order, an unknown code dropped", ["ces", "xyz", "eng"], ["eng", "ces"]],
    ["duplicates once", ["ukr", "eng", "ukr", "eng"], ["eng", "ukr"]],
    ["an empty list", [], ["eng"]],
    ["only unknown codes or non-texts", ["xx", 7, null], ["eng"]],
    // Not a list at all (a damaged or hand-edited file): the setting's default, not a failure.
    ["a text", "eng", ["eng", "ces"]],
    ["an object", { eng: true }, ["eng", "ces"]],
    ["a number", 3, ["eng", "ces"]],
    ["undefined", undefined, ["eng", "ces"]],
  ])("normalises %s", (_what, stored, expected) => {
    expect(normalizeLanguages(stored)).toEqual(expected);
  });

  it("joins the normalised codes for the engine", () => {
    expect(engineLanguages(normalizeLanguages(["ces", "xyz", "eng"]))).toBe("eng+ces");
  });

  it.each([
    [["eng"], "English"],
    [["eng", "ces"], "English, Czech"],
    [["eng", "deu", "rus"], "English +2"],
    [normalizeLanguages(OCR_LANGUAGES.map((l) => l.code)), "English +13"],
  ])("labels %j as %s", (codes, label) => {
    expect(languagesLabel(codes)).toBe(label);
  });

  it.each([
    ["adds in table order", ["eng", "spa"], "deu", ["eng", "deu", "spa"]],
    ["removes one of several", ["eng", "deu"], "eng", ["deu"]],
    ["keeps the last language", ["rus"], "rus", ["rus"]],
  ])("a row click %s", (_what, codes, code, expected) => {
    expect(toggleLanguage(codes, code)).toEqual(expected);
  });
});
