// The colour picked on a capture overlay: a swatch and its HEX, RGB and HSL texts, each copied on a click.
// The header moves the window; Escape and the close button close it.
import { useCallback, useEffect, useRef, useState, type CSSProperties, type MouseEvent } from "react";
import { clipboard, getCurrentWindow } from "../../shell";
import { IconButton } from "../../shared/components";
import { useTheme } from "../../shared/settings";
import { colourRows, hexParameter, swatchColour, type ColourRow } from "./colour";
import { CheckIcon, CloseIcon, CopyIcon } from "./icons";

/** How long a row shows its check mark after a copy. */
export const COPIED_MS = 1100;

const cardStyle: CSSProperties = {
  position: "absolute",
  inset: 0,
  display: "flex",
  flexDirection: "column",
  gap: 8,
  padding: "6px 10px 10px",
  borderRadius: "var(--radius-overlay)",
  background: "var(--bg-float)",
  border: "1px solid var(--border)",
  backdropFilter: "blur(24px)",
  WebkitBackdropFilter: "blur(24px)",
  color: "var(--text-primary)",
  overflow: "hidden",
};

const headerStyle: CSSProperties = {
  display: "flex",
  alignItems: "center",
  gap: 8,
  height: 28,
  flex: "none",
  cursor: "grab",
};

const smallSwatchStyle: CSSProperties = {
  width: 14,
  height: 14,
  borderRadius: 4,
  border: "1px solid var(--border)",
  flex: "none",
};

const rowLabelStyle: CSSProperties = {
  width: 30,
  flex: "none",
  fontSize: "var(--fs-xs)",
  fontWeight: 600,
  fontVariantCaps: "all-small-caps",
  letterSpacing: ".04em",
  color: "var(--text-secondary)",
};

const rowValueStyle: CSSProperties = {
  flex: 1,
  minWidth: 0,
  overflow: "hidden",
  whiteSpace: "nowrap",
  textOverflow: "ellipsis",
  fontVariantNumeric: "tabular-nums",
};

function closeWindow(): void {
  getCurrentWindow()
    .close()
    .catch((err) => console.error(`close failed: ${String(err)}`));
}

function CopyRow({ row }: { row: ColourRow }) {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);

  const copy = () =>
    clipboard.writeText(row.value).then(
      () => {
        setCopied(true);
        clearTimeout(timer.current);
        timer.current = setTimeout(() => setCopied(false), COPIED_MS);
      },
      (err) => console.error("clipboard write failed", err),
    );

  return (
    <button type="button" className="ss-copyrow" title={`Copy ${row.value}`} data-row={row.label} onClick={copy}>
      <span style={rowLabelStyle}>{row.label}</span>
      <span style={rowValueStyle}>{row.value}</span>
      <span style={{ display: "inline-flex", flex: "none", color: copied ? "var(--accent)" : "var(--text-tertiary)" }}>
        {copied ? <CheckIcon /> : <CopyIcon />}
      </span>
    </button>
  );
}

export function ColorPickerPage() {
  useTheme();
  const [hex] = useState(() => hexParameter(window.location.search));
  const swatch = swatchColour(hex);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") closeWindow();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  // A press on the header moves the window, except on its close button.
  const onHeaderDown = useCallback((e: MouseEvent) => {
    if (e.button !== 0 || (e.target instanceof Element && e.target.closest("button"))) return;
    e.preventDefault();
    getCurrentWindow()
      .startDragging()
      .catch((err) => console.error(`window drag failed: ${String(err)}`));
  }, []);

  return (
    <div style={cardStyle} data-testid="picker-card">
      <div style={headerStyle} data-testid="picker-header" onMouseDown={onHeaderDown}>
        <span style={{ ...smallSwatchStyle, background: swatch }} />
        <span style={{ flex: 1, fontSize: "var(--fs-sm)", fontWeight: 600 }}>Color picked</span>
        <IconButton size="sm" title="Close (Esc)" aria-label="Close" style={{ width: 24, height: 24 }} onClick={closeWindow}>
          <CloseIcon />
        </IconButton>
      </div>
      <div
        data-testid="picker-swatch"
        style={{ height: 56, flex: "none", borderRadius: "var(--radius-button)", border: "1px solid var(--border)", background: swatch }}
      />
      <div style={{ display: "flex", flexDirection: "column", gap: 2 }}>
        {colourRows(hex).map((row) => (
          <CopyRow key={row.label} row={row} />
        ))}
      </div>
    </div>
  );
}
