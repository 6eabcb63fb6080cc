import { classNames } from "./classNames";

export interface SegmentedProps<T extends string | number | null> {
  options: readonly { value: T; label: string; title?: string }[];
  value: T;
  onChange(value: T): void;
  /** Names the group for assistive technology. */
  label: string;
  className?: string;
}

/** One choice of a few, as a row of buttons; the chosen one is pressed. */
export function Segmented<T extends string | number | null>({ options, value, onChange, label, className }: SegmentedProps<T>) {
  return (
    <div className={classNames("ss-seg", className)} role="group" aria-label={label}>
      {options.map((o) => (
        <button
          key={o.label}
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

export interface ToggleProps {
  on: boolean;
  onChange(on: boolean): void;
  label: string;
}

/** An on/off switch. */
export function Toggle({ on, onChange, label }: ToggleProps) {
  return (
    <button type="button" className="ss-toggle" role="switch" aria-checked={on} aria-label={label} data-on={on} onClick={() => onChange(!on)}>
      <span className="ss-toggle__knob" />
    </button>
  );
}
