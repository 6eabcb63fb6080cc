// Turning a key press in the shortcut recorder into an accelerator text such as "Ctrl+Shift+S".

/** The accelerator name of a physical key code; null for codes that cannot be bound (modifiers among them). */
export function keyNameFromCode(code: string): string | null {
  const digit = /^Digit([0-9])$/.exec(code);
  if (digit) return digit[1];
  const letter = /^Key([A-Z])$/.exec(code);
  if (letter) return letter[1];
  if (/^F[0-9]{1,2}$/.test(code)) return code;
  switch (code) {
    case "Space":
    case "Enter":
    case "Tab":
    case "PrintScreen":
      return code;
    case "Backquote":
      return "`";
    case "Minus":
      return "-";
    case "Equal":
      return "=";
    case "ArrowUp":
      return "Up";
    case "ArrowDown":
      return "Down";
    case "ArrowLeft":
      return "Left";
    case "ArrowRight":
      return "Right";
    default:
      return null;
  }
}

export interface KeyPress {
  code: string;
  ctrlKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
  metaKey: boolean;
}

/** What a recorded key press means: keep waiting, stop without a change, or a new accelerator. */
export type RecordedKey = { kind: "ignore" } | { kind: "cancel" } | { kind: "accept"; accelerator: string };

export function recordKey(press: KeyPress): RecordedKey {
  if (press.code === "Escape") return { kind: "cancel" };
  const key = keyNameFromCode(press.code);
  if (key === null) return { kind: "ignore" };
  const modifiers: string[] = [];
  if (press.ctrlKey) modifiers.push("Ctrl");
  if (press.shiftKey) modifiers.push("Shift");
  if (press.altKey) modifiers.push("Alt");
  if (press.metaKey) modifiers.push("Super");
  // A bare letter or digit would take that key from every other program.
  if (modifiers.length === 0 && key !== "PrintScreen" && !/^F[0-9]{1,2}$/.test(key)) return { kind: "ignore" };
  return { kind: "accept", accelerator: [...modifiers, key].join("+") };
}
