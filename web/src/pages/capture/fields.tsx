// Number fields of the panels. Their keys stay inside them: Enter in a field must not start a recording,
// nor Escape cancel the capture while the user types.
import { useState, type KeyboardEvent } from "react";
import { toDeviceRect } from "./geometry";
import type { Rect } from "./types";
import { useController } from "./useOverlay";

export const keepKeys = {
  onKeyDown: (event: KeyboardEvent) => event.stopPropagation(),
  onKeyUp: (event: KeyboardEvent) => event.stopPropagation(),
};

export interface NumberFieldProps {
  value: number;
  /** The text shown for the value when the field is not being edited. */
  format?: (value: number) => string;
  /** Every edit, as typed; the owner decides what it applies. */
  onText: (text: string) => void;
  min?: number;
  step?: number;
  placeholder?: string;
  title?: string;
  width?: number;
  testId?: string;
}

export function NumberField({ value, format = String, onText, min, step, placeholder, title, width, testId }: NumberFieldProps) {
  // While typing, the field shows the text as typed, even when it is not (yet) a value that applies.
  const [draft, setDraft] = useState<string | null>(null);
  return (
    <input
      className="cap-field"
      type="number"
      inputMode="numeric"
      data-testid={testId}
      value={draft ?? format(value)}
      min={min}
      step={step}
      placeholder={placeholder}
      title={title}
      style={width === undefined ? undefined : { width }}
      onChange={(event) => {
        setDraft(event.target.value);
        onText(event.target.value);
      }}
      onBlur={() => setDraft(null)}
      {...keepKeys}
    />
  );
}

/** Width × height of the selection in device pixels; a typed size of 10 or more resizes it. */
export function SizeFields({ selection, scale }: { selection: Rect; scale: number }) {
  const controller = useController();
  const device = toDeviceRect(selection, scale);
  return (
    <span className="cap-size-fields">
      <NumberField
        value={device.width}
        min={10}
        title="Width in pixels"
        testId="size-width"
        onText={(text) => controller.setTypedSize("width", Number(text))}
      />
      <span>×</span>
      <NumberField
        value={device.height}
        min={10}
        title="Height in pixels"
        testId="size-height"
        onText={(text) => controller.setTypedSize("height", Number(text))}
      />
    </span>
  );
}
