// The offer of a signed update: checked once when the page loads; a failed check shows nothing.
import { useEffect, useRef, useState, type CSSProperties } from "react";
import { process, updater } from "../../shell";
import { Button, IconButton } from "../../shared/components";

type InstallState = { phase: "idle" } | { phase: "installing" } | { phase: "failed"; error: string };

const bannerStyle: CSSProperties = {
  background: "var(--accent-subtle)",
  borderBottom: "1px solid var(--border)",
  padding: "7px 16px",
  fontSize: 12.5,
  flex: "none",
};

export function UpdateBanner() {
  const [update, setUpdate] = useState<updater.Update | null>(null);
  const [dismissed, setDismissed] = useState(false);
  const [install, setInstall] = useState<InstallState>({ phase: "idle" });
  const [notesOpen, setNotesOpen] = useState(false);
  const checked = useRef(false);

  useEffect(() => {
    if (checked.current) return;
    checked.current = true;
    updater.check().then(
      (offered) => setUpdate(offered),
      () => {
        // No endpoint configured, offline, or a bad signature: the banner simply stays away.
      },
    );
  }, []);

  if (!update || dismissed) return null;

  const installing = install.phase === "installing";
  const status =
    install.phase === "failed"
      ? `Update failed: ${install.error}`
      : installing
        ? "Downloading…"
        : "Installs in the background, then restarts.";
  const hasNotes = update.notes.trim() !== "";

  const installAndRestart = async () => {
    setInstall({ phase: "installing" });
    try {
      await update.downloadAndInstall();
      await process.restart();
    } catch (err) {
      setInstall({ phase: "failed", error: String(err) });
    }
  };

  return (
    <div style={bannerStyle} role="region" aria-label="Update available">
      <div style={{ display: "flex", alignItems: "center", gap: 10 }}>
        <span style={{ color: "var(--accent)", fontWeight: 600, whiteSpace: "nowrap" }}>
          Morvane {update.version} is available
        </span>
        <span
          data-testid="update-status"
          style={{ flex: 1, minWidth: 0, overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap", color: "var(--text-secondary)" }}
        >
          {status}
        </span>
        {hasNotes && (
          <button type="button" style={{ color: "var(--accent)", fontWeight: 600 }} onClick={() => setNotesOpen((o) => !o)}>
            {notesOpen ? "Hide notes" : "What's new"}
          </button>
        )}
        <Button variant="primary" size="sm" disabled={installing} onClick={installAndRestart}>
          {installing ? "Installing…" : "Install & restart"}
        </Button>
        <IconButton size="sm" title="Not now" aria-label="Dismiss update banner" disabled={installing} onClick={() => setDismissed(true)}>
          ✕
        </IconButton>
      </div>
      {hasNotes && notesOpen && (
        <div style={{ whiteSpace: "pre-wrap", maxHeight: 180, overflowY: "auto", marginTop: 6, color: "var(--text-secondary)" }}>
          {update.notes}
        </div>
      )}
    </div>
  );
}
