// The settings page's row and control pieces, drawn with the shell's "ss-row", "ss-seg" and "ss-toggle".
import type { CSSProperties, ReactNode } from "react";

export function Row({ label, hint, children }: { label: ReactNode; hint?: string; children?: ReactNode }) {
  return (
    <div className="ss-row">
      <div style={{ minWidth: 0 }}>
        <span className="ss-row__label">{label}</span>
        {hint !== undefined && <span className="ss-row__hint">{hint}</span>}
      </div>
      <div style={{ display: "flex", alignItems: "center", gap: 8, flexShrink: 0 }}>{children}</div>
    </div>
  );
}

export function Segmented<T extends string>({
  options,
  value,
  onChange,
  label,
}: {
  options: readonly { value: T; label: string; title?: string }[];
  value: T;
  onChange(value: T): void;
  label: string;
}) {
  return (
    <div className="ss-seg" role="group" aria-label={label}>
      {options.map((o) => (
        <button
          key={o.value}
          type="button"
          className="ss-seg__opt"
          title={o.title}
          data-active={o.value === value}
          aria-pressed={o.value === value}
          onClick={() => onChange(o.value)}
        >
          {o.label}
        </button>
      ))}
    </div>
  );
}

export function Toggle({ on, onChange, label }: { on: boolean; onChange(on: boolean): void; label: string }) {
  return (
    <button type="button" className="ss-toggle" role="switch" aria-checked={on} aria-label={label} data-on={on} onClick={() => onChange(!on)}>
      <span className="ss-toggle__knob" />
    </button>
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
      style={{ width: 200, opacity: disabled ? 0.4 : 1 }}
      onChange={(e) => onChange(Number(e.currentTarget.value))}
    />
  );
}

const codeBoxStyle: CSSProperties = {
  fontSize: 11,
  color: "var(--text-secondary)",
  background: "var(--bg-hover)",
  padding: "4px 8px",
  borderRadius: 6,
  maxWidth: 280,
  overflow: "hidden",
  textOverflow: "ellipsis",
  whiteSpace: "nowrap",
};

export function CodeBox({ children, testId }: { children: ReactNode; testId?: string }) {
  return (
    <code style={codeBoxStyle} data-testid={testId} title={typeof children === "string" ? children : undefined}>
      {children}
    </code>
  );
}

export function SectionHeading({ title, note }: { title: string; note: string }) {
  return (
    <div style={{ marginBottom: 12 }}>
      <div style={{ fontSize: 13, fontWeight: 600 }}>{title}</div>
      <div style={{ fontSize: 11, color: "var(--text-tertiary)", marginTop: 2 }}>{note}</div>
    </div>
  );
}
