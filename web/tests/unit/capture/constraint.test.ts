import { describe, expect, it } from "vitest";
import {
  constraintLabel,
  customConstraint,
  digitsOnly,
  loadConstraint,
  parseConstraint,
  sameConstraint,
} from "../../../src/pages/capture/constraint";

describe("stored constraints", () => {
  it.each([
    [{ kind: "ratio", rw: 16, rh: 9 }, { kind: "ratio", rw: 16, rh: 9 }],
    [{ kind: "ratio", rw: "4", rh: "3" }, { kind: "ratio", rw: 4, rh: 3 }],
    [{ kind: "ratio", rw: 0, rh: 9 }, { kind: "free" }],
    [{ kind: "ratio", rw: 16 }, { kind: "free" }],
    [{ kind: "ratio", rw: Infinity, rh: 1 }, { kind: "free" }],
    [{ kind: "fixed", w: 1920.4, h: 1079.6 }, { kind: "fixed", w: 1920, h: 1080 }],
    [{ kind: "fixed", w: 0.4, h: 100 }, { kind: "free" }],
    [{ kind: "fixed", w: -5, h: 100 }, { kind: "free" }],
    [{ kind: "fixed", w: "abc", h: 100 }, { kind: "free" }],
    [{ kind: "lasso" }, { kind: "free" }],
    [null, { kind: "free" }],
    ["ratio", { kind: "free" }],
    [[16, 9], { kind: "free" }],
  ])("%o reads as %o", (stored, parsed) => {
    expect(parseConstraint(stored)).toEqual(parsed);
  });

  it("reads storage through the same rules", () => {
    localStorage.setItem("morvane.captureConstraint", "{not json");
    expect(loadConstraint()).toEqual({ kind: "free" });
    localStorage.setItem("morvane.captureConstraint", JSON.stringify({ kind: "ratio", rw: 0, rh: 9 }));
    expect(loadConstraint()).toEqual({ kind: "free" });
    localStorage.setItem("morvane.captureConstraint", JSON.stringify({ kind: "fixed", w: 800, h: 600 }));
    expect(loadConstraint()).toEqual({ kind: "fixed", w: 800, h: 600 });
  });
});

describe("the size-lock control", () => {
  it.each([
    [{ kind: "free" }, "Free"],
    [{ kind: "ratio", rw: 16, rh: 9 }, "16:9"],
    [{ kind: "fixed", w: 1920, h: 1080 }, "1920×1080"],
  ] as const)("labels %o as %s", (constraint, label) => {
    expect(constraintLabel(constraint)).toBe(label);
  });

  it.each([
    ["1280", "720", { kind: "fixed", w: 1280, h: 720 }],
    ["", "720", null],
    ["0", "720", null],
    ["1280", "0", null],
  ])("custom %s × %s gives %o", (w, h, constraint) => {
    expect(customConstraint(w, h)).toEqual(constraint);
  });

  it("keeps digits only and compares constraints by value", () => {
    expect(digitsOnly("1 2a3.5")).toBe("1235");
    expect(sameConstraint({ kind: "ratio", rw: 16, rh: 9 }, { kind: "ratio", rw: 16, rh: 9 })).toBe(true);
    expect(sameConstraint({ kind: "ratio", rw: 16, rh: 9 }, { kind: "ratio", rw: 16, rh: 10 })).toBe(false);
    expect(sameConstraint({ kind: "free" }, { kind: "fixed", w: 1, h: 1 })).toBe(false);
  });
});
