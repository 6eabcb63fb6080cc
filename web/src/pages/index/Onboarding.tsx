// The welcome dialog, shown until the user has pressed "Get started" once.
import { AnimatePresence, motion } from "framer-motion";
import { useState } from "react";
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
          className="index-onboarding"
          initial={{ opacity: 0 }}
          animate={{ opacity: 1 }}
          exit={{ opacity: 0, transition: { duration: 0.18 } }}
        >
          <motion.div
            role="dialog"
            aria-modal="true"
            aria-labelledby="onboarding-title"
            className="index-onboarding__panel"
            initial={{ opacity: 0, scale: 0.94, y: 12 }}
            animate={{ opacity: 1, scale: 1, y: 0 }}
            transition={{ type: "spring", stiffness: 380, damping: 30 }}
          >
            <div className="index-onboarding__mark">
              <Camera />
            </div>
            <h1 id="onboarding-title" className="index-onboarding__title">
              Welcome to Morvane
            </h1>
            <p className="index-onboarding__lead">Fast screenshots, GIFs and OCR — all local.</p>

            <h2 className="index-onboarding__section">Shortcuts</h2>
            {SHORTCUTS.map(([label, keys]) => (
              <div key={label} className="index-onboarding__shortcut">
                <span>{label}</span>
                <kbd className="index-onboarding__keys">{keys}</kbd>
              </div>
            ))}

            <h2 className="index-onboarding__section">Good to know</h2>
            <ul className="index-onboarding__notes">
              {GOOD_TO_KNOW.map((line) => (
                <li key={line}>{line}</li>
              ))}
            </ul>

            <div className="index-onboarding__footer">
              <span className="index-onboarding__footnote">Shortcuts are configurable in Settings.</span>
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
