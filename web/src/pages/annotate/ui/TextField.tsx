// The text field over the canvas for the text being edited.
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { isLightColor } from "../doc/geometry";
import type { TextAnnotation } from "../doc/types";

export interface TextFieldProps {
  text: TextAnnotation;
  stageX: number;
  stageY: number;
  scale: number;
  /** Receives the function that commits the field's current value (for output actions). */
  bindCommit(commit: (() => void) | null): void;
  onCommit(value: string): void;
}

export function TextField({ text, stageX, stageY, scale, bindCommit, onCommit }: TextFieldProps) {
  const ref = useRef<HTMLTextAreaElement>(null);
  const [value, setValue] = useState(text.text);
  const focusedOnce = useRef(false);
  const committed = useRef(false);
  const valueRef = useRef(value);
  valueRef.current = value;

  const commit = () => {
    if (committed.current) return;
    committed.current = true;
    onCommit(valueRef.current);
  };

  useEffect(() => {
    bindCommit(commit);
    let second = 0;
    const first = requestAnimationFrame(() => {
      second = requestAnimationFrame(() => {
        ref.current?.focus();
        ref.current?.select();
      });
    });
    return () => {
      cancelAnimationFrame(first);
      cancelAnimationFrame(second);
      bindCommit(null);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    el.style.width = "0px";
    el.style.height = "0px";
    el.style.width = `${el.scrollWidth + 2}px`;
    el.style.height = `${el.scrollHeight}px`;
  }, [value, scale, text.fontSize]);

  return (
    <textarea
      ref={ref}
      data-testid="text-field"
      value={value}
      wrap="off"
      spellCheck={false}
      onChange={(e) => setValue(e.target.value)}
      onFocus={() => (focusedOnce.current = true)}
      onBlur={() => {
        if (focusedOnce.current) commit();
      }}
      onKeyDown={(e) => {
        e.stopPropagation();
        if (e.key === "Enter" && !e.shiftKey) {
          e.preventDefault();
          commit();
        } else if (e.key === "Escape") {
          e.preventDefault();
          valueRef.current = "";
          commit();
        }
      }}
      className="annotate-textfield"
      style={{
        left: stageX + text.x * scale,
        top: stageY + text.y * scale,
        transform: `rotate(${text.rotation ?? 0}deg)`,
        // The font shorthand resets the line height, so both stay here.
        font: `600 ${text.fontSize * scale}px Inter, sans-serif`,
        lineHeight: 1.2,
        color: text.color,
        background: isLightColor(text.color) ? "rgba(0,0,0,0.55)" : "rgba(255,255,255,0.85)",
      }}
    />
  );
}
