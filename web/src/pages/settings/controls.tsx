// The settings page's row and control pieces (the segmented control and the switch are shared components).
import type { ReactNode } from "react";

export function Row({ label, hint, children }: { label: ReactNode; hint?: string; children?: ReactNode }) {
  return (
    <div className="ss-row">
      <div className="ss-row__text">
        <span className="ss-row__label">{label}</span>
        {hint !== undefined && <span className="ss-row__hint">{hint}</span>}
      </div>
      <div className="ss-row__controls">{children}</div>
    </div>
  );
}

export function Range({
  min,
  max,
  step,
  value,
  onChange,
  label,
  disabled = false,
}: {
  min: number;
  max: number;
  step: number;
  value: number;
  onChange(value: number): void;
  label: string;
  disabled?: boolean;
}) {
  return (
    <input
      type="range"
      aria-label={label}
      min={min}
      max={max}
      step={step}
      value={value}
      disabled={disabled}
      className="settings-slider"
      onChange={(e) => onChange(Number(e.currentTarget.value))}
    />
  );
}

export function CodeBox({ children, testId }: { children: ReactNode; testId?: string }) {
  return (
    <code className="settings-code" data-testid={testId} title={typeof children === "string" ? children : undefined}>
      {children}
    </code>
  );
}

export function SectionHeading({ title, note }: { title: string; note: string }) {
  return (
    <div className="settings-heading">
      <div className="settings-heading__title">{title}</div>
      <div className="settings-heading__note">{note}</div>
    </div>
  );
}
