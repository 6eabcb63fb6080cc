// The welcome dialog, shown until the user has pressed "Get started" once.
import { AnimatePresence, motion } from "framer-motion";
import { useState, type CSSProperties } from "react";
import { Button } from "../../shared/components";
import { getPref, setPref } from "../../shared/prefs";
import { Camera } from "./icons";

export const ONBOARDING_KEY = "morvane.onboardingDone";

const SHORTCUTS: ReadonlyArray<[string, string]> = [
  ["Capture an area", "PrtScn"],
  ["Capture the full screen", "Ctrl + PrtScn"],
  ["Capture a window", "Shift + PrtScn"],
  ["Recognize text (OCR)", "Alt + PrtScn"],
];

const GOOD_TO_KNOW: readonly string[] = [
  "Morvane lives in the system tray — closing this window keeps it running.",
  "Record GIF (tray or the button above): pick an area or click a window, fine-tune it, hit Record.",
  "While selecting an area, press C to copy the color under the cursor.",
  "Everything is processed locally — nothing ever leaves your computer.",
];

const backdropStyle: CSSProperties = {
  position: "fixed",
  inset: 0,
  zIndex: 100,
  background: "rgba(0, 0, 0, .45)",
  backdropFilter: "blur(4px)",
  WebkitBackdropFilter: "blur(4px)",
  display: "flex",
  alignItems: "center",
  justifyContent: "center",
};

const panelStyle: CSSProperties = {
  width: 440,
  maxWidth: "calc(100vw - 48px)",
  maxHeight: "calc(100vh - 48px)",
  overflowY: "auto",
  borderRadius: 16,
  background: "var(--bg-panel)",
  boxShadow: "var(--shadow-lg)",
  padding: "28px 28px 24px",
};

const sectionTitleStyle: CSSProperties = {
  fontSize: 11,
  fontWeight: 600,
  textTransform: "uppercase",
  letterSpacing: "0.03em",
  color: "var(--text-tertiary)",
  margin: "18px 0 8px",
};

const keyCapStyle: CSSProperties = {
  fontSize: "var(--fs-xs)",
  fontWeight: 600,
  padding: "2px 7px",
  borderRadius: 5,
  border: "1px solid var(--border-strong)",
  background: "var(--bg-hover)",
  whiteSpace: "nowrap",
};

export function Onboarding() {
  // Read once at page start: the dialog is due when the flag is not true.
  const [due] = useState(() => getPref<unknown>(ONBOARDING_KEY, false) !== true);
  const [open, setOpen] = useState(due);
  if (!due) return null;

  const finish = () => {
    setPref(ONBOARDING_KEY, true);
    setOpen(false);
  };

  return (
    <AnimatePresence>
      {open && (
        <motion.div
          key="onboarding"
          style={backdropStyle}
          initial={{ opacity: 0 }}
          animate={{ opacity: 1 }}
          exit={{ opacity: 0, transition: { duration: 0.18 } }}
        >
          <motion.div
            role="dialog"
            aria-modal="true"
            aria-labelledby="onboarding-title"
            style={panelStyle}
            initial={{ opacity: 0, scale: 0.94, y: 12 }}
            animate={{ opacity: 1, scale: 1, y: 0 }}
            transition={{ type: "spring", stiffness: 380, damping: 30 }}
          >
            <div
              style={{
                width: 44,
                height: 44,
                borderRadius: 12,
                display: "flex",
                alignItems: "center",
                justifyContent: "center",
                color: "#FFFFFF",
                background: "linear-gradient(135deg, var(--accent), #5856D6)",
              }}
            >
              <Camera />
            </div>
            <h1 id="onboarding-title" style={{ fontSize: 17, fontWeight: 700, margin: "14px 0 4px" }}>
              Welcome to Morvane
            </h1>
            <p style={{ margin: 0, color: "var(--text-secondary)", fontSize: "var(--fs-base)" }}>Fast screenshots, GIFs and OCR — all local.</p>

            <h2 style={sectionTitleStyle}>Shortcuts</h2>
            {SHORTCUTS.map(([label, keys]) => (
              <div key={label} style={{ display: "flex", justifyContent: "space-between", alignItems: "center", padding: "5px 0", fontSize: "var(--fs-base)" }}>
                <span>{label}</span>
                <kbd style={keyCapStyle}>{keys}</kbd>
              </div>
            ))}

            <h2 style={sectionTitleStyle}>Good to know</h2>
            <ul style={{ margin: 0, paddingLeft: 18, fontSize: "var(--fs-sm)", color: "var(--text-secondary)", display: "grid", gap: 5 }}>
              {GOOD_TO_KNOW.map((line) => (
                <li key={line}>{line}</li>
              ))}
            </ul>

            <div style={{ display: "flex", alignItems: "center", gap: 12, marginTop: 22 }}>
              <span style={{ flex: 1, fontSize: "var(--fs-xs)", color: "var(--text-tertiary)" }}>Shortcuts are configurable in Settings.</span>
              <Button variant="primary" autoFocus onClick={finish}>
                Get started
              </Button>
            </div>
          </motion.div>
        </motion.div>
      )}
    </AnimatePresence>
  );
}
