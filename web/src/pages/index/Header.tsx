// The header: the product, the capture launcher with its drop-down of modes, and the settings button.
import { useRef, useState, type CSSProperties } from "react";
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
import { menuSurfaceStyle, useDismiss } from "./useDismiss";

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

const headerStyle: CSSProperties = {
  display: "flex",
  alignItems: "center",
  gap: 10,
  padding: "12px 16px",
  background: "var(--bg-panel)",
  backdropFilter: "blur(40px)",
  WebkitBackdropFilter: "blur(40px)",
  borderBottom: "1px solid var(--border)",
  flex: "none",
};

const logoStyle: CSSProperties = {
  width: 28,
  height: 28,
  borderRadius: 8,
  background: "linear-gradient(135deg, var(--accent), #5856D6)",
  flex: "none",
};

function CaptureMenu() {
  const [open, setOpen] = useState(false);
  const ref = useRef<HTMLDivElement>(null);
  useDismiss(ref, open, () => setOpen(false));

  const choose = (mode: CaptureMode) => {
    setOpen(false);
    mode.start().catch((err) => toastStore.getState().push(String(err), "error"));
  };

  return (
    <div ref={ref} style={{ position: "relative" }}>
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
        <div role="menu" style={{ ...menuSurfaceStyle, position: "absolute", right: 0, top: "calc(100% + 6px)", minWidth: 220, zIndex: 50 }}>
          {CAPTURE_MODES.map((mode) => (
            <button key={mode.label} type="button" role="menuitem" className="ss-menuitem" onClick={() => choose(mode)}>
              <span style={{ flex: 1 }}>{mode.label}</span>
              {mode.hint && <span style={{ fontSize: "var(--fs-xs)", color: "var(--text-tertiary)" }}>{mode.hint}</span>}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}

export function Header() {
  return (
    <header style={headerStyle}>
      <div style={logoStyle} aria-hidden="true" />
      <span style={{ fontSize: "var(--fs-md)", fontWeight: 600 }}>Morvane</span>
      <div style={{ flex: 1 }} />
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
