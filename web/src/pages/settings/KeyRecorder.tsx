// One shortcut's button: shows the accelerator, and after a click records the next accepted key press.
import { useEffect, useRef, useState } from "react";
import { shortcuts } from "../../shell";
import { recordKey } from "./keys";

export interface KeyRecorderProps {
  value: string;
  conflict: boolean;
  label: string;
  onChange(value: string): void;
}

export function KeyRecorder({ value, conflict, label, onChange }: KeyRecorderProps) {
  const [recording, setRecording] = useState(false);
  const onChangeRef = useRef(onChange);
  onChangeRef.current = onChange;

  useEffect(() => {
    if (!recording) return;
    // Our own grabs would swallow the very keys being bound: release them while listening.
    const paused = shortcuts.pause().catch((err) => console.warn("[settings] could not release the shortcuts:", String(err)));
    const handle = (event: KeyboardEvent) => {
      // The PrintScreen press may never reach the page; its release does.
      const isPrint = event.code === "PrintScreen";
      if (event.type === "keydown" && isPrint) return;
      if (event.type === "keyup" && !isPrint) return;
      event.preventDefault();
      event.stopPropagation();
      const result = recordKey(event);
      if (result.kind === "ignore") return;
      if (result.kind === "accept") onChangeRef.current(result.accelerator);
      setRecording(false);
    };
    window.addEventListener("keydown", handle, true);
    window.addEventListener("keyup", handle, true);
    return () => {
      window.removeEventListener("keydown", handle, true);
      window.removeEventListener("keyup", handle, true);
      void paused.then(() =>
        shortcuts.resume().catch((err) => console.warn("[settings] could not register the shortcuts again:", String(err))),
      );
    };
  }, [recording]);

  return (
    <button
      type="button"
      aria-label={label}
      data-recording={recording}
      data-conflict={conflict}
      onClick={() => setRecording((r) => !r)}
      onBlur={() => setRecording(false)}
      className="settings-key"
      style={{
        border: `1px solid ${conflict ? "var(--danger)" : recording ? "var(--accent)" : "var(--border)"}`,
        background: recording ? "var(--accent-subtle)" : "var(--bg-panel)",
        color: conflict ? "var(--danger)" : recording ? "var(--accent)" : value === "" ? "var(--text-tertiary)" : "var(--text-primary)",
      }}
    >
      {recording ? "Press keys…" : value === "" ? "Unset" : value}
    </button>
  );
}
