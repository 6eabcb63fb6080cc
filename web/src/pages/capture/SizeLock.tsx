// The size-lock control of the toolbar: free, an aspect ratio, a fixed size, or a custom fixed size.
import { useEffect, useRef, useState } from "react";
import {
  constraintLabel,
  customConstraint,
  digitsOnly,
  FIXED_ENTRIES,
  FREE,
  RATIO_ENTRIES,
  sameConstraint,
  type ConstraintEntry,
  type SelectionConstraint,
} from "./constraint";
import { keepKeys } from "./fields";
import { icons } from "./icons";

function DigitsField(props: { placeholder: string; value: string; onChange: (text: string) => void; onEnter: () => void }) {
  return (
    <input
      className="cap-field"
      type="text"
      inputMode="numeric"
      placeholder={props.placeholder}
      value={props.value}
      onChange={(event) => props.onChange(digitsOnly(event.target.value))}
      {...keepKeys}
      onKeyDown={(event) => {
        event.stopPropagation();
        if (event.key === "Enter") props.onEnter();
      }}
    />
  );
}

export function SizeLock({
  constraint,
  onChange,
}: {
  constraint: SelectionConstraint;
  onChange: (constraint: SelectionConstraint) => void;
}) {
  const [open, setOpen] = useState(false);
  const [width, setWidth] = useState("");
  const [height, setHeight] = useState("");
  const root = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!open) return;
    // Capture phase: the toolbar keeps its presses from bubbling to the overlay.
    const onPress = (event: PointerEvent) => {
      if (root.current && !root.current.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener("pointerdown", onPress, true);
    return () => document.removeEventListener("pointerdown", onPress, true);
  }, [open]);

  const choose = (next: SelectionConstraint) => {
    onChange(next);
    setOpen(false);
  };
  const applyCustom = () => {
    const next = customConstraint(width, height);
    if (next !== null) choose(next);
  };
  const entry = ({ label, constraint: value }: ConstraintEntry) => (
    <button key={label} type="button" className="ss-menuitem" onClick={() => choose(value)}>
      <span className="cap-check">{sameConstraint(value, constraint) ? "✓" : ""}</span>
      {label}
    </button>
  );

  return (
    <div ref={root} className="cap-anchor">
      <button
        type="button"
        className="cap-tool"
        data-active={constraint.kind !== "free"}
        data-testid="size-lock"
        title="Lock selection size (aspect ratio or fixed pixels)"
        onClick={() => setOpen(!open)}
      >
        {icons.lock}
        {constraintLabel(constraint)}
      </button>
      {open && (
        <div
          className="cap-menu cap-lock-menu"
          data-testid="size-lock-menu"
        >
          {entry({ label: "Free", constraint: FREE })}
          <div className="cap-menu__group">Aspect ratio</div>
          {RATIO_ENTRIES.map(entry)}
          <div className="cap-menu__group">Fixed size</div>
          {FIXED_ENTRIES.map(entry)}
          <div className="cap-menu__group">Custom</div>
          <div className="cap-custom-size">
            <DigitsField placeholder="W" value={width} onChange={setWidth} onEnter={applyCustom} />
            <DigitsField placeholder="H" value={height} onChange={setHeight} onEnter={applyCustom} />
            <button type="button" className="ss-btn ss-btn--primary ss-btn--sm" title="Use this fixed size" onClick={applyCustom}>
              Set
            </button>
          </div>
        </div>
      )}
    </div>
  );
}
