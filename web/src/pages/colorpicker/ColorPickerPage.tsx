// The colour picked on a capture overlay: a swatch and its HEX, RGB and HSL texts, each copied on a click.
// The header moves the window; Escape and the close button close it.
import { useCallback, useEffect, useRef, useState, type MouseEvent } from "react";
import { clipboard, getCurrentWindow } from "../../shell";
import { IconButton } from "../../shared/components";
import { useTheme } from "../../shared/settings";
import { colourRows, hexParameter, swatchColour, type ColourRow } from "./colour";
import { CheckIcon, CloseIcon, CopyIcon } from "./icons";

/** How long a row shows its check mark after a copy. */
export const COPIED_MS = 1100;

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
      <span className="picker-row__label">{row.label}</span>
      <span className="picker-row__value">{row.value}</span>
      <span className="picker-row__mark" data-copied={copied}>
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
    <div className="picker-card" data-testid="picker-card" data-window-shape>
      <div className="picker-header" data-testid="picker-header" onMouseDown={onHeaderDown}>
        <span className="picker-header__swatch" style={{ background: swatch }} />
        <span className="picker-header__title">Color picked</span>
        <IconButton size="sm" title="Close (Esc)" aria-label="Close" className="picker-close" onClick={closeWindow}>
          <CloseIcon />
        </IconButton>
      </div>
      <div
        data-testid="picker-swatch"
        className="picker-swatch"
        style={{ background: swatch }}
      />
      <div className="picker-rows">
        {colourRows(hex).map((row) => (
          <CopyRow key={row.label} row={row} />
        ))}
      </div>
    </div>
  );
}
