// The offer of a signed update: checked once when the page loads; a failed check shows nothing.
import { useEffect, useRef, useState } from "react";
import { process, updater } from "../../shell";
import { Button, IconButton } from "../../shared/components";

type InstallState = { phase: "idle" } | { phase: "installing" } | { phase: "failed"; error: string };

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
        : update.managedBy
          ? `Update it with your package manager (${update.managedBy}).`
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
    <div className="index-banner" role="region" aria-label="Update available">
      <div className="index-banner__row">
        <span className="index-banner__title">
          Morvane {update.version} is available
        </span>
        <span
          data-testid="update-status"
          className="index-banner__status"
        >
          {status}
        </span>
        {hasNotes && (
          <button type="button" className="index-banner__link" onClick={() => setNotesOpen((o) => !o)}>
            {notesOpen ? "Hide notes" : "What's new"}
          </button>
        )}
        {!update.managedBy && (
          <Button variant="primary" size="sm" disabled={installing} onClick={installAndRestart}>
            {installing ? "Installing…" : "Install & restart"}
          </Button>
        )}
        <IconButton size="sm" title="Not now" aria-label="Dismiss update banner" disabled={installing} onClick={() => setDismissed(true)}>
          ✕
        </IconButton>
      </div>
      {hasNotes && notesOpen && (
        <div className="index-banner__notes">
          {update.notes}
        </div>
      )}
    </div>
  );
}
