// The header: the product, the capture launcher with its drop-down of modes, and the settings button.
import { useRef, useState } from "react";
import {
  openSettings,
  startAreaCapture,
  startFullscreenCapture,
  startGifCapture,
  startOcrCapture,
  startScrollCapture,
  startVideoCapture,
} from "../../shared/commands";
import { Button, IconButton } from "../../shared/components";
import { ChevronDown, Gear } from "./icons";
import { toastStore } from "./toasts/toastStore";
import { useDismiss } from "./useDismiss";

export interface CaptureMode {
  label: string;
  hint: string | null;
  start: () => Promise<unknown>;
}

export const CAPTURE_MODES: readonly CaptureMode[] = [
  { label: "Capture Area", hint: "PrtSc", start: startAreaCapture },
  { label: "Fullscreen", hint: "Ctrl+PrtSc", start: startFullscreenCapture },
  { label: "Capture Text (OCR)", hint: "Alt+PrtSc", start: startOcrCapture },
  { label: "Scrolling Capture", hint: "Ctrl+Shift+PrtSc", start: startScrollCapture },
  { label: "Record GIF", hint: null, start: startGifCapture },
  { label: "Record Video", hint: null, start: startVideoCapture },
];

function CaptureMenu() {
  const [open, setOpen] = useState(false);
  const ref = useRef<HTMLDivElement>(null);
  useDismiss(ref, open, () => setOpen(false));

  const choose = (mode: CaptureMode) => {
    setOpen(false);
    mode.start().catch((err) => toastStore.getState().push(String(err), "error"));
  };

  return (
    <div ref={ref} className="index-anchor">
      <IconButton
        bordered
        title="More capture modes"
        aria-label="More capture modes"
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
      >
        <ChevronDown />
      </IconButton>
      {open && (
        <div role="menu" className="index-menu index-capture-menu">
          {CAPTURE_MODES.map((mode) => (
            <button key={mode.label} type="button" role="menuitem" className="ss-menuitem" onClick={() => choose(mode)}>
              <span className="index-grow">{mode.label}</span>
              {mode.hint && <span className="index-hint">{mode.hint}</span>}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}

export function Header() {
  return (
    <header className="index-header">
      <div className="index-logo" aria-hidden="true" />
      <span className="index-name">Morvane</span>
      <div className="index-grow" />
      <Button
        variant="primary"
        size="sm"
        title="Capture Area (PrtSc)"
        onClick={() => {
          // The hotkey and tray do the same; a refusal here is not worth a toast.
          startAreaCapture().catch(() => {});
        }}
      >
        Capture Area
      </Button>
      <CaptureMenu />
      <IconButton
        bordered
        title="Settings"
        aria-label="Settings"
        onClick={() => {
          openSettings().catch((err) => toastStore.getState().push(String(err), "error"));
        }}
      >
        <Gear />
      </IconButton>
    </header>
  );
}
