// @vitest-environment node
import { describe, expect, it } from "vitest";
import { keyNameFromCode, recordKey, type KeyPress } from "../../../src/pages/settings/keys";

describe("keyNameFromCode", () => {
  it.each([
    ["Digit0", "0"],
    ["Digit9", "9"],
    ["KeyA", "A"],
    ["KeyZ", "Z"],
    ["F1", "F1"],
    ["F24", "F24"],
    ["Space", "Space"],
    ["Enter", "Enter"],
    ["Tab", "Tab"],
    ["PrintScreen", "PrintScreen"],
    ["Backquote", "`"],
    ["Minus", "-"],
    ["Equal", "="],
    ["ArrowUp", "Up"],
    ["ArrowDown", "Down"],
    ["ArrowLeft", "Left"],
    ["ArrowRight", "Right"],
  ])("%s gives %s", (code, name) => expect(keyNameFromCode(code)).toBe(name));

  it.each(["ShiftLeft", "ControlRight", "AltLeft", "MetaLeft", "Escape", "F", "F123", "Keya", "KeyAB", "Numpad1", "Semicolon", ""])(
    "%s gives no name",
    (code) => expect(keyNameFromCode(code)).toBeNull(),
  );
});

const press = (code: string, mods: Partial<KeyPress> = {}): KeyPress => ({
  code,
  ctrlKey: false,
  shiftKey: false,
  altKey: false,
  metaKey: false,
  ...mods,
});

describe("recordKey", () => {
  it.each([
    { name: "Ctrl+Shift+PrintScreen", p: press("PrintScreen", { ctrlKey: true, shiftKey: true }), want: { kind: "accept", accelerator: "Ctrl+Shift+PrintScreen" } },
    { name: "bare PrintScreen", p: press("PrintScreen"), want: { kind: "accept", accelerator: "PrintScreen" } },
    { name: "bare F9", p: press("F9"), want: { kind: "accept", accelerator: "F9" } },
    { name: "bare S", p: press("KeyS"), want: { kind: "ignore" } },
    { name: "bare Space", p: press("Space"), want: { kind: "ignore" } },
    { name: "a modifier alone", p: press("ShiftLeft", { shiftKey: true }), want: { kind: "ignore" } },
    { name: "Shift+Digit1", p: press("Digit1", { shiftKey: true }), want: { kind: "accept", accelerator: "Shift+1" } },
    { name: "Meta+KeyA", p: press("KeyA", { metaKey: true }), want: { kind: "accept", accelerator: "Super+A" } },
    {
      name: "all four modifiers in order",
      p: press("KeyS", { metaKey: true, altKey: true, shiftKey: true, ctrlKey: true }),
      want: { kind: "accept", accelerator: "Ctrl+Shift+Alt+Super+S" },
    },
    { name: "Escape", p: press("Escape"), want: { kind: "cancel" } },
    { name: "Ctrl+Escape", p: press("Escape", { ctrlKey: true }), want: { kind: "cancel" } },
    { name: "an unknown code with a modifier", p: press("Numpad5", { ctrlKey: true }), want: { kind: "ignore" } },
  ])("$name", ({ p, want }) => expect(recordKey(p)).toEqual(want));
});
