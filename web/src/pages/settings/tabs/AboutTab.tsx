import { useEffect, useState } from "react";
import { app, process, updater } from "../../../shell";
import { Button } from "../../../shared/components";
import { Row } from "../controls";
import { AppMark } from "../themeCards";

export type UpdateState =
  | { phase: "idle" }
  | { phase: "checking" }
  | { phase: "current" }
  | { phase: "available"; update: updater.Update }
  | { phase: "installing"; update: updater.Update }
  | { phase: "error"; error: string };

export function updateStatusText(state: UpdateState): string {
  switch (state.phase) {
    case "checking":
      return "Checking…";
    case "current":
      return "You're up to date";
    case "available":
      return state.update.managedBy
        ? `Version ${state.update.version} available: update Morvane with your package manager (${state.update.managedBy})`
        : `Version ${state.update.version} available`;
    case "installing":
      return "Downloading…";
    case "error":
      return "Check failed";
    default:
      return "";
  }
}

export function AboutTab() {
  const [version, setVersion] = useState("…");
  const [state, setState] = useState<UpdateState>({ phase: "idle" });

  useEffect(() => {
    let mounted = true;
    app.getVersion().then(
      (v) => mounted && setVersion(v),
      () => mounted && setVersion("?"),
    );
    return () => {
      mounted = false;
    };
  }, []);

  const busy = state.phase === "checking" || state.phase === "installing";
  // A packaged copy is updated by its package manager: the page offers only a new check.
  const installable = state.phase === "available" && !state.update.managedBy;
  const act = async () => {
    if (installable) {
      const offered = state.update;
      setState({ phase: "installing", update: offered });
      try {
        await offered.downloadAndInstall();
        await process.restart();
      } catch (err) {
        setState({ phase: "error", error: String(err) });
      }
      return;
    }
    setState({ phase: "checking" });
    try {
      const offered = await updater.check();
      setState(offered ? { phase: "available", update: offered } : { phase: "current" });
    } catch (err) {
      setState({ phase: "error", error: String(err) });
    }
  };
  const offered = state.phase === "available" || state.phase === "installing" ? state.update : null;
  const notes = offered && offered.notes.trim() !== "" ? offered.notes : null;

  return (
    <>
      <div className="settings-about">
        <AppMark size={56} />
        <div>
          <div className="settings-about__name">Morvane</div>
          <div data-testid="app-version" className="settings-quiet">
            Version {version}
          </div>
        </div>
      </div>
      <Row label="Updates" hint="Signed builds are published on the project's public code-hosting page.">
        <span data-testid="update-status" className="settings-quiet">
          {updateStatusText(state)}
        </span>
        <Button variant="primary" size="sm" disabled={busy} onClick={act}>
          {busy ? "Working…" : installable ? "Install & restart" : "Check for updates"}
        </Button>
      </Row>
      {state.phase === "error" && (
        <div data-testid="update-error" className="settings-update-error">
          {state.error}
        </div>
      )}
      {notes !== null && (
        <div className="settings-notes">
          <div className="settings-notes__title">WHAT'S NEW</div>
          {/* Release notes come from the network: plain text only. */}
          <div data-testid="release-notes" className="settings-notes__text">
            {notes}
          </div>
        </div>
      )}
      <p className="settings-footnote settings-footnote--far">
        Morvane runs fully on-device — captures never leave your computer. Updates are cryptographically signed and install in the background.
      </p>
    </>
  );
}
